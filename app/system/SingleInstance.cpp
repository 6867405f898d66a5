#include "app/system/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <unistd.h>

namespace tidbin {
namespace {

// The whole conversation: the later copy sends `reopen`, the first answers `ok`.
constexpr QByteArrayView reopenMessage = "reopen\n";
constexpr QByteArrayView okMessage = "ok\n";

// Reads until `socket` has a whole line or `timeoutMs` passes.
QByteArray readLine(QLocalSocket& socket, int timeoutMs) {
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs)) return {};
    return socket.readLine();
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QFile::decodeName(runtime)).exists())
        return QFile::decodeName(runtime) + QStringLiteral("/dev.tidbin.Tidbin.socket");
    return QStringLiteral("dev.tidbin.Tidbin-%1").arg(::getuid());
}

SingleInstance::Role SingleInstance::start(int timeoutMs) {
    QString socketPath = name_.contains(u'/') ? name_ : QDir::tempPath() + u'/' + name_;
    QLockFile lock(socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(timeoutMs)) {
        error_ = tr("Another Tidbin is starting (%1 is locked).").arg(lock.fileName());
        return Role::Failed;
    }

    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(timeoutMs)) {
        socket.write(reopenMessage.data(), reopenMessage.size());
        socket.flush();
        if (readLine(socket, timeoutMs) == okMessage) return Role::Second;
        error_ = tr("Another Tidbin is running but does not answer.");
        return Role::Failed;
    }

    // Nobody answers: whatever is left at the name belongs to a copy that has gone.
    QLocalServer::removeServer(name_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        error_ = tr("Couldn’t listen on %1: %2").arg(socketPath, server_->errorString());
        server_.reset();
        return Role::Failed;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
    return Role::First;
}

void SingleInstance::answer() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (!client->canReadLine()) return;
            if (client->readLine() == reopenMessage) {
                client->write(okMessage.data(), okMessage.size());
                client->flush();
                emit reopenRequested();
            }
            client->disconnectFromServer();
        });
    }
}

} // namespace tidbin
