#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the update framework's tests: each path answers
// as the test says, including the ways servers go wrong (errors, stalls, short bodies).

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace tidbin::test {

class LoopbackServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        // Never answer: the connection stays open and silent.
        bool stall = false;
        // Send the headers and this many bytes of the body, then fall silent.
        qint64 stallAfter = -1;
        // Announce the full length but close after this many bytes.
        qint64 truncateAt = -1;
        // Send no Content-Length (the body ends when the connection closes).
        bool noLength = false;
        // A redirect: Location header (status should be 3xx).
        QByteArray location;
    };

    LoopbackServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { onRequest(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return server_.serverPort(); }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
    }
    void set(const QString& path, Response response) { routes_[path] = std::move(response); }
    Response route(const QString& path) const { return routes_.value(path); }
    // How many requests each path has had.
    int hits(const QString& path) const { return hits_.value(path); }

private:
    // Answers each complete request in the buffer; connections stay open between requests
    // unless the answer ends by closing them.
    void onRequest(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        while (buffer.contains("\r\n\r\n")) {
            const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
            buffer.remove(0, buffer.indexOf("\r\n\r\n") + 4);
            const QString path = QUrl(QString::fromLatin1(requestLine.value(1))).path();
            ++hits_[path];
            if (!answer(socket, routes_.value(path, Response{404, "not found"}))) {
                buffers_.remove(socket);
                return;
            }
        }
    }

    // False when the connection is done with.
    bool answer(QTcpSocket* socket, const Response& response) {
        if (response.stall) return false;
        // Redirects close too: Qt 6.4 now and then loses the answer to a redirected request
        // sent on the connection that carried the redirect (seen as "connection ended").
        const bool closes =
            response.noLength || response.truncateAt >= 0 || !response.location.isEmpty();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        if (!response.noLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
        head += closes ? "Connection: close\r\n\r\n" : "\r\n";
        socket->write(head);
        if (response.stallAfter >= 0) {
            socket->write(response.body.left(response.stallAfter));
            return false;
        }
        socket->write(response.truncateAt >= 0 ? response.body.left(response.truncateAt)
                                               : response.body);
        if (closes) socket->disconnectFromHost();
        return !closes;
    }

    QTcpServer server_;
    QHash<QString, Response> routes_;
    QHash<QString, int> hits_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace tidbin::test
