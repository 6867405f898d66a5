/*
 * Stores what the setters hand over and tells observers through two signals, so that progress does
 * not make them read the release and state again. Each setter fills its fields before it emits,
 * since a bound window may read them back during the signal.
 */
#include "UpdateSession.h"

#include <QLocale>

namespace tidbin::update {

UpdateSession::UpdateSession(QString currentVersion, QObject* parent)
    : QObject(parent)
    , currentVersion_(std::move(currentVersion)) {}

QString UpdateSession::progressText() const {
    const QLocale locale;
    // Covers both -1, an unknown length, and the initial 0.
    if (total_ <= 0) return locale.formattedDataSize(received_);
    return tr("%1 of %2")
        .arg(locale.formattedDataSize(received_), locale.formattedDataSize(total_));
}

void UpdateSession::setRelease(const QString& version, const QString& build, QDate date,
                               const QString& notes, const QUrl& notesUrl) {
    newVersion_ = version;
    newBuild_ = build;
    releaseDate_ = date;
    notes_ = notes;
    notesUrl_ = notesUrl;
    emit changed();
}

// A call without a message clears the previous one.
void UpdateSession::setState(State state, const QString& message) {
    state_ = state;
    message_ = message;
    emit changed();
}

void UpdateSession::setProgress(qint64 received, qint64 total) {
    if (received == received_ && total == total_) return;
    received_ = received;
    total_ = total;
    emit progressChanged();
}

} // namespace tidbin::update
