#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tidbin::update {

// Bounds on one HTTP transfer.
struct TransferLimits {
    // The transfer fails when no data arrives for this long (connecting included).
    int stallTimeoutMs = 30'000;
    // And when the whole transfer takes longer than this; 0 for no bound (downloads, which
    // the user watches and can cancel).
    int deadlineMs = 60'000;
    int maxRedirects = 5;
    // The body may not be longer than this; a longer one fails the transfer at once.
    qint64 maxBytes = 64 * 1024;
};

// One HTTP GET that ends in success or in a reason a person can read.
//
// Policy: https anywhere; plain http only to a loopback address (local tests and
// development servers), and the same for every redirect, which is followed only up to the
// limit. TLS errors are never ignored. The body goes to `sink` chunk by chunk when one is
// given (a false return fails the transfer), otherwise it is kept in memory (data()).
//
// finished() is emitted exactly once, from the event loop, unless abort() came first; after
// abort() nothing is emitted. A finished() handler may drop the transfer with deleteLater(),
// never with delete. Main thread only.
class Transfer : public QObject {
    Q_OBJECT

public:
    using Sink = std::function<bool(const QByteArray& chunk)>;

    Transfer(QNetworkAccessManager& network, const QUrl& url, const TransferLimits& limits,
             Sink sink = {}, QObject* parent = nullptr);
    ~Transfer() override;

    // Why `url` may not be fetched, or empty when it may.
    static QString refusal(const QUrl& url);

    // Empty after success.
    const QString& error() const { return error_; }
    bool succeeded() const { return done_ && error_.isEmpty(); }
    // The body, when no sink was given.
    const QByteArray& data() const { return data_; }
    qint64 bytesReceived() const { return received_; }

    // Stops the transfer; finished() is not emitted.
    void abort();

signals:
    // `total` is -1 while the length is unknown.
    void progress(qint64 received, qint64 total);
    void finished();

private:
    void start(const QUrl& url);
    void onReadyRead();
    void onFinished();
    void fail(const QString& reason);
    void finish();
    QString networkError() const;
    // The answer in hand is 2xx (not a redirect, an error or nothing yet).
    bool isSuccess() const;

    QNetworkAccessManager& network_;
    TransferLimits limits_;
    Sink sink_;
    QPointer<QNetworkReply> reply_;
    QTimer stall_;
    QTimer deadline_;
    QByteArray data_;
    qint64 received_ = 0;
    qint64 expected_ = -1;
    int redirects_ = 0;
    QString error_;
    bool done_ = false;
};

} // namespace tidbin::update
