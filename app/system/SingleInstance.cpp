#include "app/system/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tidbin {
namespace {

// The whole conversation: the later copy sends `reopen`, the first answers `ok`.
constexpr QByteArrayView reopenMessage = "reopen\n";
constexpr QByteArrayView okMessage = "ok\n";
// The longest answer a later copy reads.
constexpr qint64 maxAnswerBytes = 64;

QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads until `socket` has a whole line (of at most `maxBytes`) or `timeoutMs` passes.
QByteArray readLine(QLocalSocket& socket, qint64 maxBytes, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > maxBytes) return {};
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) return {};
    }
    return socket.readLine(maxBytes + 1);
}

// Whether `path` is a folder only this user can use: a folder itself (not a link to one),
// owned by this user, with mode 0700, as the XDG base directory specification asks of
// $XDG_RUNTIME_DIR. Says why not in `why`.
bool isPrivateFolder(const QString& path, QString& why) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        why = SingleInstance::tr("%1: %2").arg(path, systemMessage(errno));
    else if (!S_ISDIR(st.st_mode))
        why = SingleInstance::tr("%1 is not a folder").arg(path);
    else if (st.st_uid != ::geteuid())
        why = SingleInstance::tr("%1 belongs to another user").arg(path);
    else if ((st.st_mode & 07777) != 0700)
        why = SingleInstance::tr("%1 can be used by other users (mode %2)")
                  .arg(path)
                  .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else
        return true;
    return false;
}

// An exclusive lock on `path` (made when missing) for as long as the object lives. The file
// is opened without blocking and must be a regular file, so that nothing put at its path (a
// FIFO) can hold the start; the system releases the lock when the process ends, so a copy
// that crashed leaves none behind.
class StartLock {
public:
    StartLock(const QString& path, int timeoutMs) {
        fd_ = ::open(QFile::encodeName(path).constData(),
                     O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            error_ = SingleInstance::tr("Couldn’t open the lock file %1: %2")
                         .arg(path, systemMessage(errno));
            release();
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            error_ = SingleInstance::tr("The lock file %1 is not a regular file.").arg(path);
            release();
            return;
        }
        QDeadlineTimer deadline(timeoutMs);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                error_ =
                    errno == EWOULDBLOCK
                        ? SingleInstance::tr("Another Tidbin is starting (%1 is locked).").arg(path)
                        : SingleInstance::tr("Couldn’t lock %1: %2")
                              .arg(path, systemMessage(errno));
                release();
                return;
            }
            QThread::msleep(20);
        }
    }
    ~StartLock() { release(); }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    bool held() const { return fd_ >= 0; }
    const QString& error() const { return error_; }

private:
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    QString error_;
};

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : SingleInstance(std::move(socketPath), Limits{}, parent) {}

SingleInstance::SingleInstance(QString socketPath, Limits limits, QObject* parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
    , limits_(limits) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::privateFolder(QString* why) {
    QStringList reasons;
    QString reason;
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(u'/')) {
        if (isPrivateFolder(runtime, reason)) return runtime;
        reasons << reason;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.startsWith(u'/')) {
        const QString parent = cache + QStringLiteral("/dev.tidbin.Tidbin");
        const QString folder = parent + QStringLiteral("/instance");
        QDir().mkpath(parent);
        const QByteArray name = QFile::encodeName(folder);
        // Made here: its mode is 0700 whatever the umask.
        if (::mkdir(name.constData(), 0700) == 0) ::chmod(name.constData(), 0700);
        if (isPrivateFolder(folder, reason)) return folder;
        reasons << reason;
    }
    if (why)
        *why = tr("No folder of this user’s own for the single-instance socket: %1")
                   .arg(reasons.join(QStringLiteral("; ")));
    return {};
}

SingleInstance::Role SingleInstance::start(int timeoutMs) {
    if (socketPath_.isEmpty()) {
        const QString folder = privateFolder(&error_);
        if (folder.isEmpty()) return Role::Failed;
        socketPath_ = folder + QStringLiteral("/dev.tidbin.Tidbin.socket");
    }
    StartLock lock(socketPath_ + QStringLiteral(".lock"), timeoutMs);
    if (!lock.held()) {
        error_ = lock.error();
        return Role::Failed;
    }

    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(timeoutMs)) {
        socket.write(reopenMessage.data(), reopenMessage.size());
        socket.flush();
        if (readLine(socket, maxAnswerBytes, timeoutMs) == okMessage) return Role::Second;
        error_ = tr("Another Tidbin is running but does not answer.");
        return Role::Failed;
    }

    // Nobody answers: whatever is left at the name belongs to a copy that has gone.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        error_ = tr("Couldn’t listen on %1: %2").arg(socketPath_, server_->errorString());
        server_.reset();
        return Role::Failed;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
    return Role::First;
}

void SingleInstance::answer() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        if (connections_ >= limits_.maxConnections) {
            client->abort();
            client->deleteLater();
            continue;
        }
        serve(client);
    }
}

void SingleInstance::serve(QLocalSocket* client) {
    ++connections_;
    connect(client, &QObject::destroyed, this, [this] { --connections_; });
    const auto drop = [client] {
        client->abort();
        client->deleteLater();
    };
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // A full buffer stops reading from the connection, so a sender without a line end
    // costs at most this much before it is dropped.
    client->setReadBufferSize(limits_.maxMessageBytes);
    QTimer::singleShot(limits_.connectionTimeoutMs, client, drop);
    connect(client, &QLocalSocket::readyRead, this, [this, client, drop] {
        if (!client->canReadLine()) {
            if (client->bytesAvailable() >= limits_.maxMessageBytes) drop();
            return;
        }
        if (client->readLine(limits_.maxMessageBytes + 1) == reopenMessage) {
            client->write(okMessage.data(), okMessage.size());
            client->flush();
            emit reopenRequested();
        }
        client->disconnectFromServer();
    });
}

} // namespace tidbin
