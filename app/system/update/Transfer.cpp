/*
 * Fetches one address over HTTP with limits on size, redirects, silence and total time. The body
 * goes piece by piece to the sink, or is collected in data_ when there is none. The constructor
 * posts start(), which connects the reply's signals; after that, success and failure both end in
 * finish(), which stops everything and then emits finished(). done_ marks that end, and handlers
 * that run later return at once.
 */
#include "Transfer.h"

#include <QHostAddress>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tidbin::update {

namespace {

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString bytesText(qint64 bytes) {
    return QLocale().formattedDataSize(bytes);
}

} // namespace

Transfer::Transfer(QNetworkAccessManager& network, const QUrl& url, const TransferLimits& limits,
                   Sink sink, QObject* parent)
    : QObject(parent)
    , network_(network)
    , limits_(limits)
    , sink_(std::move(sink)) {
    stall_.setSingleShot(true);
    deadline_.setSingleShot(true);
    // Measures silence: it restarts when a redirect is accepted or data arrives. The deadline
    // below is started once and covers the whole transfer.
    connect(&stall_, &QTimer::timeout, this,
            [this] { fail(tr("The update server did not answer in time.")); });
    connect(&deadline_, &QTimer::timeout, this,
            [this] { fail(tr("The update server did not answer in time.")); });
    // Failures found before any network work (a refused address) still arrive from the event
    // loop, so callers never see finished() inside their own call.
    QTimer::singleShot(0, this, [this, url] { start(url); });
}

Transfer::~Transfer() {
    // Emits nothing, so destroying a running transfer cancels it without a finished().
    abort();
}

// Empty means the address may be used. The first address and each redirect target go through this
// same check, so a redirect cannot lead from https to plain http on another machine.
QString Transfer::refusal(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return tr("The update address “%1” is not valid.").arg(url.toDisplayString());
    if (url.scheme() == QLatin1String("https")) return {};
    if (url.scheme() == QLatin1String("http") && isLoopback(url.host())) return {};
    return tr("Updates are fetched only over a secure connection (HTTPS); %1 was refused.")
        .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
}

void Transfer::start(const QUrl& url) {
    if (done_) return;
    if (const QString reason = refusal(url); !reason.isEmpty()) return fail(reason);

    QNetworkRequest request(url);
    // With this policy Qt waits at each redirect until redirectAllowed() is emitted, which gives
    // the handler below time to check the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits_.maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Uncompressed, so that the length the server announces is the length that arrives.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tidbin-Updater/1"));
    reply_ = network_.get(request);

    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        // With maxRedirects at 3, the third redirect is still followed and the fourth fails.
        if (++redirects_ > limits_.maxRedirects)
            return fail(tr("The update server redirected too many times."));
        if (const QString reason = refusal(target); !reason.isEmpty()) return fail(reason);
        stall_.start(limits_.stallTimeoutMs);
        emit reply_->redirectAllowed();
    });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        // A redirect's own headers say nothing about the body that follows it.
        if (!isSuccess()) return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        // -1 stands for a length the server did not announce; progress() passes it on and
        // onFinished() then skips the comparison.
        expected_ = length.isValid() ? length.toLongLong() : -1;
        // Stops an oversized body early, by its announced length. onReadyRead() counts the real
        // bytes as well, since the length may be absent.
        if (expected_ > limits_.maxBytes)
            fail(tr("The update server sent more than expected (%1); the transfer was stopped.")
                     .arg(bytesText(limits_.maxBytes)));
    });
    connect(reply_, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &Transfer::onFinished);
    stall_.start(limits_.stallTimeoutMs);
    // Zero or less means no limit on the total time.
    if (limits_.deadlineMs > 0) deadline_.start(limits_.deadlineMs);
}

// Called for arriving data and once more by onFinished() for what is still buffered.
void Transfer::onReadyRead() {
    if (done_ || !reply_) return;
    // Only a 2xx answer has the body; onFinished reports any other status.
    if (!isSuccess()) return;
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty()) return;
    stall_.start(limits_.stallTimeoutMs);
    received_ += chunk.size();
    // Checked before the piece is passed on, so the sink and data_ receive at most maxBytes.
    if (received_ > limits_.maxBytes)
        return fail(tr("The update server sent more than expected (%1); the transfer was stopped.")
                        .arg(bytesText(limits_.maxBytes)));
    if (sink_) {
        // A sink that returns false, for instance because a write failed, ends the transfer.
        if (!sink_(chunk)) return fail(tr("The download could not be saved."));
    } else {
        data_.append(chunk);
    }
    emit progress(received_, expected_);
}

bool Transfer::isSuccess() const {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

void Transfer::onFinished() {
    if (done_ || !reply_) return;
    // Without an HTTP answer the attribute is absent and this is 0, which the checks below treat
    // as a network error or, failing that, as an answer not understood.
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Comes before the error check because Qt reports an error for these statuses too, and the
    // HTTP number tells the user more.
    if (status >= 400)
        return fail(tr("The update server answered with an error (HTTP %1).").arg(status));
    if (reply_->error() != QNetworkReply::NoError) return fail(networkError());
    if (status >= 300 && status < 400)
        return fail(tr("The update server redirected too many times."));
    if (status < 200 || status >= 300)
        return fail(
            tr("The update server gave an answer that is not understood (HTTP %1).").arg(status));
    // Takes bytes that arrived without a readyRead() of their own. This can itself fail the
    // transfer, hence the check of done_ after it.
    onReadyRead();
    if (done_) return;
    if (const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        length.isValid())
        expected_ = length.toLongLong();
    // Catches a body cut short without a network error: 900 bytes of an announced 1000 fail here.
    if (expected_ >= 0 && received_ != expected_)
        return fail(tr("The connection to the update server ended before the transfer was "
                       "complete."));
    finish();
}

// Reads reply_, so it must run before finish() clears it. In fail(networkError()) the argument is
// evaluated first, which keeps that order.
QString Transfer::networkError() const {
    const QString host = reply_->url().host();
    switch (reply_->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return tr("The update server %1 refused the connection.").arg(host);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
        return tr("The connection to the update server ended before the transfer was complete.");
    case QNetworkReply::HostNotFoundError:
        return tr("The update server %1 could not be found. Check the network connection.")
            .arg(host);
    case QNetworkReply::TimeoutError:
        return tr("The update server did not answer in time.");
    case QNetworkReply::SslHandshakeFailedError:
        return tr("A secure connection to the update server could not be made (%1).")
            .arg(reply_->errorString());
    case QNetworkReply::TooManyRedirectsError:
        return tr("The update server redirected too many times.");
    case QNetworkReply::InsecureRedirectError:
        return tr("The update server redirected to an address that is not secure.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return tr("There is no network connection (%1).").arg(reply_->errorString());
    default:
        return tr("The update could not be fetched (%1).").arg(reply_->errorString());
    }
}

// The first reason stands and later ones are ignored. Collected data is dropped so that part of a
// body is not taken for the whole; pieces already given to a sink are not recalled.
void Transfer::fail(const QString& reason) {
    if (done_) return;
    error_ = reason;
    data_.clear();
    finish();
}

void Transfer::finish() {
    // Stops the timers and lets go of the reply before the signal, so neither can call back in
    // while receivers handle finished().
    abort();
    emit finished();
}

// Safe to repeat: once done_ is set and the reply is gone, it returns at once.
void Transfer::abort() {
    if (done_ && !reply_) return;
    done_ = true;
    stall_.stop();
    deadline_.stop();
    if (reply_) {
        // Disconnected first because QNetworkReply::abort() emits finished() itself, which would
        // lead back into onFinished().
        reply_->disconnect(this);
        reply_->abort();
        // Deleted later because this may be running inside one of the reply's own signals.
        reply_->deleteLater();
        reply_ = nullptr;
    }
}

} // namespace tidbin::update
