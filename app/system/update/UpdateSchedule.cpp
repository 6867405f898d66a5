/*
 * Plans the next update check as a wall-clock time and asks for it with due() when that time
 * comes. Each plan goes through planAt(), which keeps the full due time and arms the one-shot
 * timer for at most an hour of it; wake() then either plans again or announces. After due()
 * nothing is planned until checkSucceeded() or checkFailed() reports back, or the setting is
 * switched off and on.
 */
#include "UpdateSchedule.h"

#include <QSettings>
#include <algorithm>

namespace tidbin::update {

namespace {
const QString automaticKey = QStringLiteral("Updates/automaticallyChecks");
const QString lastCheckKey = QStringLiteral("Updates/lastCheckTime");
const QString skippedKey = QStringLiteral("Updates/skippedVersion");
constexpr qint64 longestWaitMs = 60 * 60 * 1000;
} // namespace

UpdateSchedule::UpdateSchedule(QSettings& settings, const Timing& timing, Clock now,
                               QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , timing_(timing)
    , now_(std::move(now)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &UpdateSchedule::wake);
    if (automaticallyChecks()) {
        const QDateTime now = now_();
        // With the default timing, a last check 2 hours ago gives 22 hours from now, and one 3
        // days ago gives 5 minutes from now.
        QDateTime when = now.addMSecs(timing_.startupDelayMs);
        const QDateTime last = lastCheckTime();
        // A last check "in the future" means the clock was set back: ignore it.
        if (last.isValid() && last <= now) when = std::max(when, last.addMSecs(timing_.intervalMs));
        planAt(when);
    }
}

bool UpdateSchedule::automaticallyChecks() const {
    const QVariant value = settings_.value(automaticKey);
    // A text-based settings store can hand a bool back as a string, hence the comparison with
    // "false"; a missing key means on.
    return value.typeId() == QMetaType::Bool ? value.toBool()
           : value.isValid()                 ? value.toString() != QLatin1String("false")
                                             : true;
}

void UpdateSchedule::setAutomaticallyChecks(bool value) {
    // Read before the write below, after which the two would no longer differ.
    const bool changed = value != automaticallyChecks();
    settings_.setValue(automaticKey, value);
    if (!changed) return;
    planAt(value ? now_().addMSecs(timing_.startupDelayMs) : QDateTime());
    emit automaticallyChecksChanged();
}

QDateTime UpdateSchedule::lastCheckTime() const {
    return settings_.value(lastCheckKey).toDateTime();
}

QString UpdateSchedule::skippedVersion() const {
    return settings_.value(skippedKey).toString();
}

void UpdateSchedule::setSkippedVersion(const QString& version) {
    settings_.setValue(skippedKey, version);
}

void UpdateSchedule::checkSucceeded() {
    const QDateTime now = now_();
    settings_.setValue(lastCheckKey, now);
    if (automaticallyChecks()) planAt(now.addMSecs(timing_.intervalMs));
}

void UpdateSchedule::checkFailed() {
    if (automaticallyChecks()) planAt(now_().addMSecs(timing_.retryMs));
}

void UpdateSchedule::planAt(const QDateTime& when) {
    dueAt_ = when;
    if (!when.isValid()) return timer_.stop();
    // A due time already past waits 0 ms, and 22 hours is cut to one, which also keeps the cast to
    // int in range.
    const qint64 wait = std::clamp<qint64>(now_().msecsTo(when), 0, longestWaitMs);
    timer_.start(static_cast<int>(wait));
}

void UpdateSchedule::wake() {
    if (!dueAt_.isValid() || !automaticallyChecks()) return;
    if (now_() < dueAt_) return planAt(dueAt_);
    // Cleared before the signal, so that a plan made by a handler of due() is kept.
    dueAt_ = {};
    emit due();
}

} // namespace tidbin::update
