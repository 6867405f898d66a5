#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QSettings;

namespace tidbin::update {

// When scheduled checks run, and the update settings they depend on, kept in QSettings under
// the group "Updates":
//   automaticallyChecks  bool      scheduled checks on (the default) or off
//   lastCheckTime        date-time the last check that reached the feed and read it
//   skippedVersion       text      the version the user chose to skip
//
// The first check comes `startupDelayMs` after start-up, or a day after the last check if
// that is later; then one a day. A failed check tries again after `retryMs`. The wall clock
// decides (a laptop that slept through the due time checks when it wakes): the timer never
// waits more than an hour before looking at the clock again. Main thread only.
class UpdateSchedule : public QObject {
    Q_OBJECT

public:
    struct Timing {
        qint64 startupDelayMs = 5 * 60 * 1000;
        qint64 intervalMs = 24 * 60 * 60 * 1000;
        qint64 retryMs = 60 * 60 * 1000;
    };
    using Clock = std::function<QDateTime()>;

    // `settings` must outlive the schedule. Starts the timer when automatic checks are on.
    UpdateSchedule(QSettings& settings, const Timing& timing, Clock now, QObject* parent = nullptr);

    bool automaticallyChecks() const;
    // Stores the value and starts or stops the timer; announces only a real change.
    void setAutomaticallyChecks(bool value);

    QDateTime lastCheckTime() const;
    QString skippedVersion() const;
    void setSkippedVersion(const QString& version);

    // A check read the feed: note the time and plan the next one a day later.
    void checkSucceeded();
    // A check failed: try again after the retry time (the last check time stays).
    void checkFailed();

signals:
    // A scheduled check is due.
    void due();
    void automaticallyChecksChanged();

private:
    void planAt(const QDateTime& when);
    void wake();

    QSettings& settings_;
    Timing timing_;
    Clock now_;
    QTimer timer_;
    QDateTime dueAt_;
};

} // namespace tidbin::update
