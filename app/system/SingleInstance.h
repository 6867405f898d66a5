#pragma once

#include "core/Descriptor.h"

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace tidbin {

// One running copy per user. The first copy listens on a local socket in a folder only this
// user can use; a later copy connects, asks the first to open its panel (the reopen) and is
// told to quit. A socket left behind by a copy that crashed answers no connection, so the
// next copy removes it and listens itself.
//
// Two copies starting at the same moment are serialised by a lock file next to the socket,
// so exactly one of them becomes the first. The lock is an flock() on a regular file, opened
// without blocking (a FIFO put there cannot hold the start) and released by the system when
// the process ends.
//
// The first copy reads one line from each connection: at most Limits::maxMessageBytes, within
// Limits::connectionTimeoutMs of connecting, with at most Limits::maxConnections connections
// at a time; anything else is dropped, so a process that connects and sends nothing or
// endless bytes costs nothing lasting.
//
// The socket is a plain Unix stream socket watched by the event loop: the first thing the tray
// program does needs no network library.
//
// Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        First,  // this copy listens; reopenRequested() reports later starts
        Second, // another copy runs and was asked to reopen: quit with status 0
        Failed, // neither: the socket could not be made, or the other copy did not answer
    };

    struct Limits {
        qint64 maxMessageBytes = 4096;
        int connectionTimeoutMs = 3000;
        int maxConnections = 8;
    };

    // `socketPath` is where the first copy listens (a path; the lock is `socketPath`.lock);
    // empty is the default: dev.tidbin.Tidbin.socket in privateFolder().
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    SingleInstance(QString socketPath, Limits limits, QObject* parent = nullptr);
    ~SingleInstance() override;

    // A folder only this user can use, for the socket and its lock: $XDG_RUNTIME_DIR when it
    // is one (a real folder, not a link, owned by the user, mode 0700), else
    // dev.tidbin.Tidbin/instance in the user's cache folder, made with mode 0700 and checked
    // the same way. Never a name in a folder other users can write. Empty, with the reason in
    // `why`, when neither can be used.
    static QString privateFolder(QString* why = nullptr);

    // Decides this copy's role; call once, before the event loop runs. `timeoutMs` bounds
    // the wait for the other copy's answer and for the start-up lock.
    Role start(int timeoutMs = 5000);
    // What went wrong when start() gave Failed.
    const QString& errorString() const { return error_; }
    // Where the socket is (after start()).
    const QString& socketPath() const { return socketPath_; }

signals:
    // A later copy asked this one to open its panel.
    void reopenRequested();

private:
    class Connection;

    bool listen();
    void answer();

    QString socketPath_;
    Limits limits_;
    QString error_;
    Descriptor listener_;
    std::unique_ptr<QSocketNotifier> incoming_;
    int connections_ = 0;
};

} // namespace tidbin
