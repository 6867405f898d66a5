#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QUrl>

namespace tidbin::update {

// What the update window shows, and the buttons it offers, as one observable object: the
// framework sets the state, the window binds to it and calls the actions back. Actions
// arrive at the framework as signals; a window never changes the state itself.
class UpdateSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString newVersion READ newVersion NOTIFY changed)
    Q_PROPERTY(QString newBuild READ newBuild NOTIFY changed)
    Q_PROPERTY(QDate releaseDate READ releaseDate NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    // The notes' link as text, empty when there is none.
    Q_PROPERTY(QString notesLink READ notesLink NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // receivedBytes / totalBytes, or -1 while the total is unknown.
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

public:
    enum class State {
        Idle,              // nothing to show
        Checking,          // reading the feed
        UpToDate,          // the feed offers nothing newer than currentVersion
        Failed,            // message says why; Try Again repeats what failed
        Available,         // newVersion with its notes: Install, Skip, Remind Me Later
        Downloading,       // progress; Cancel
        Installing,        // the installer has the verified package
        Installed,         // Restart Tidbin
        ReleasePageOpened, // message says why nothing was installed here
    };
    Q_ENUM(State)

    explicit UpdateSession(QString currentVersion, QObject* parent = nullptr);

    State state() const { return state_; }
    const QString& currentVersion() const { return currentVersion_; }
    const QString& newVersion() const { return newVersion_; }
    const QString& newBuild() const { return newBuild_; }
    QDate releaseDate() const { return releaseDate_; }
    const QString& notes() const { return notes_; }
    const QUrl& notesUrl() const { return notesUrl_; }
    QString notesLink() const { return notesUrl_.toString(); }
    const QString& message() const { return message_; }
    qint64 receivedBytes() const { return received_; }
    qint64 totalBytes() const { return total_; }
    double fraction() const { return total_ > 0 ? double(received_) / double(total_) : -1; }
    QString progressText() const;

    // Framework side.
    void setRelease(const QString& version, const QString& build, QDate date, const QString& notes,
                    const QUrl& notesUrl);
    void setState(State state, const QString& message = {});
    void setProgress(qint64 received, qint64 total);

    // Window side: the buttons.
    Q_INVOKABLE void tryAgain() { emit tryAgainRequested(); }
    Q_INVOKABLE void installUpdate() { emit installRequested(); }
    Q_INVOKABLE void skipThisVersion() { emit skipRequested(); }
    Q_INVOKABLE void remindMeLater() { emit remindLaterRequested(); }
    Q_INVOKABLE void cancel() { emit cancelRequested(); }
    Q_INVOKABLE void restartApplication() { emit restartRequested(); }
    // The window was closed (its close button, Escape, or a Close/Done button).
    Q_INVOKABLE void close() { emit closeRequested(); }

signals:
    void changed();
    void progressChanged();

    void tryAgainRequested();
    void installRequested();
    void skipRequested();
    void remindLaterRequested();
    void cancelRequested();
    void restartRequested();
    void closeRequested();

private:
    QString currentVersion_;
    State state_ = State::Idle;
    QString newVersion_;
    QString newBuild_;
    QDate releaseDate_;
    QString notes_;
    QUrl notesUrl_;
    QString message_;
    qint64 received_ = 0;
    qint64 total_ = 0;
};

} // namespace tidbin::update
