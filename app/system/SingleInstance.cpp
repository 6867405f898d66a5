#include "app/system/SingleInstance.h"

#include "core/Descriptor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The address of the socket at `path`; false when the path is too long for one.
bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

// Waits until `fd` is ready for `events` or `deadline` passes.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Reads from `fd` until it has given a whole line (of at most `maxBytes`), the other end
// closes, or `deadline` passes; what came, or nothing when no whole line did.
QByteArray readLine(int fd, qsizetype maxBytes, const QDeadlineTimer& deadline) {
    QByteArray line;
    char buffer[256];
    while (!line.endsWith('\n')) {
        if (line.size() > maxBytes || !waitFor(fd, POLLIN, deadline)) return {};
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return {};
        line.append(buffer, got);
    }
    return line;
}

// Sends all of `message` on the connected `fd` before `deadline`.
bool sendAll(int fd, QByteArrayView message, const QDeadlineTimer& deadline) {
    while (!message.isEmpty()) {
        const ssize_t sent = ::send(fd, message.data(), size_t(message.size()), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN || !waitFor(fd, POLLOUT, deadline)) return false;
            continue;
        }
        message = message.sliced(sent);
    }
    return true;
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

    sockaddr_un address;
    if (!socketAddress(socketPath_, address)) {
        error_ = tr("The socket path %1 is too long.").arg(socketPath_);
        return Role::Failed;
    }

    // Asks a first copy, if one listens, to reopen.
    const QDeadlineTimer deadline(timeoutMs);
    Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (client.get() < 0) {
        error_ = tr("Couldn’t make a socket: %1").arg(systemMessage(errno));
        return Role::Failed;
    }
    for (;;) {
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == 0)
            break;
        // A full queue of connections: the first copy is busy, not gone.
        if ((errno == EAGAIN || errno == EINTR) && !deadline.hasExpired()) {
            QThread::msleep(20);
            continue;
        }
        if (errno == ECONNREFUSED || errno == ENOENT) return listen() ? Role::First : Role::Failed;
        error_ = tr("Couldn’t reach the running Tidbin at %1: %2")
                     .arg(socketPath_, systemMessage(errno));
        return Role::Failed;
    }
    if (sendAll(client.get(), reopenMessage, deadline) &&
        readLine(client.get(), maxAnswerBytes, deadline) == okMessage)
        return Role::Second;
    error_ = tr("Another Tidbin is running but does not answer.");
    return Role::Failed;
}

bool SingleInstance::listen() {
    sockaddr_un address;
    socketAddress(socketPath_, address);
    const QByteArray name = QFile::encodeName(socketPath_);
    // Nobody answers: whatever is left at the name belongs to a copy that has gone.
    ::unlink(name.constData());
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.get() < 0 ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(name.constData(), 0600) != 0 || ::listen(listener.get(), 16) != 0) {
        error_ = tr("Couldn’t listen on %1: %2").arg(socketPath_, systemMessage(errno));
        return false;
    }
    listener_ = std::move(listener);
    incoming_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    connect(incoming_.get(), &QSocketNotifier::activated, this, &SingleInstance::answer);
    return true;
}

// One connection to the first copy: read up to a line, answered or dropped, then gone.
class SingleInstance::Connection : public QObject {
public:
    Connection(int fd, SingleInstance& instance)
        : QObject(&instance)
        , fd_(fd)
        , instance_(instance)
        , readable_(fd, QSocketNotifier::Read) {
        ++instance_.connections_;
        connect(&readable_, &QSocketNotifier::activated, this, &Connection::read);
        QTimer::singleShot(instance_.limits_.connectionTimeoutMs, this, &Connection::drop);
    }
    ~Connection() override { --instance_.connections_; }

private:
    void read() {
        char buffer[1024];
        for (;;) {
            const qsizetype room = instance_.limits_.maxMessageBytes + 1 - received_.size();
            const ssize_t got =
                ::recv(fd_.get(), buffer, size_t(std::min<qsizetype>(room, sizeof buffer)), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return;
            if (got <= 0) return drop();
            received_.append(buffer, got);
            if (const qsizetype end = received_.indexOf('\n'); end >= 0) {
                if (received_.first(end + 1) == reopenMessage) {
                    // A fresh connection always has room for the answer.
                    ::send(fd_.get(), okMessage.data(), size_t(okMessage.size()),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
                    emit instance_.reopenRequested();
                }
                return drop();
            }
            if (received_.size() > instance_.limits_.maxMessageBytes) return drop();
        }
    }

    void drop() {
        readable_.setEnabled(false);
        fd_.reset();
        deleteLater();
    }

    Descriptor fd_;
    SingleInstance& instance_;
    QSocketNotifier readable_;
    QByteArray received_;
};

SingleInstance::~SingleInstance() {
    // The connections, its only children, go first: they count themselves out.
    const QObjectList connections = children();
    qDeleteAll(connections);
    incoming_.reset();
    if (listener_.valid()) ::unlink(QFile::encodeName(socketPath_).constData());
}

void SingleInstance::answer() {
    for (;;) {
        const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // EAGAIN: none left; anything else: the next one is tried when it comes
        }
        if (connections_ >= limits_.maxConnections) {
            ::close(fd);
            continue;
        }
        new Connection(fd, *this);
    }
}

} // namespace tidbin
