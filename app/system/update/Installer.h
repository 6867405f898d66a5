#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace tidbin::update {

// What an installation came to.
struct InstallOutcome {
    enum class Kind {
        Installed,         // the new version is in place; a restart starts it
        OpenedReleasePage, // nothing installed here; the user gets it from the release page
        Cancelled,         // the user declined (the password prompt was dismissed)
        Failed,            // see message
    };
    Kind kind = Kind::Failed;
    // For the window: why, in a sentence (OpenedReleasePage, Cancelled, Failed).
    QString message;
};

struct InstallRequest {
    QString version;
    // The verified package file, when needsPackage(); it stays until finished() is emitted.
    QString packagePath;
    QUrl releasePage;
    // The package's SHA-256 as the signed feed gives it (64 lowercase hex digits), which the
    // package file had when it was verified.
    QString sha256;
};

// One way Tidbin can be installed, and how an update replaces it.
//
// The framework calls install() only with a package whose size, SHA-256 and signed feed it
// has just verified. install() reports through finished(), exactly once, from the event loop.
// Main thread only.
class Installer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether install() needs the package downloaded (otherwise nothing is downloaded).
    virtual bool needsPackage() const = 0;
    // The feed's package format this installer takes ("deb"), when needsPackage().
    virtual QString packageFormat() const = 0;
    virtual void install(const InstallRequest& request) = 0;
    // After an Installed outcome: start the new version and quit this one.
    virtual void restartApplication() = 0;

signals:
    void finished(const tidbin::update::InstallOutcome& outcome);
};

} // namespace tidbin::update
