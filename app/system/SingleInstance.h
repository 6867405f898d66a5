#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace tidbin {

// One running copy per user. The first copy listens on a local socket named after the
// application id and the user; a later copy connects, asks the first to open its panel
// (the reopen) and is told to quit. A socket left behind by a copy that crashed answers no
// connection, so the next copy removes it and listens itself.
//
// Two copies starting at the same moment are serialised by a lock file next to the socket,
// so exactly one of them becomes the first.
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

    // `name` is the socket: a bare name (placed by Qt in the temporary folder) or a path.
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/dev.tidbin.Tidbin.socket, else "dev.tidbin.Tidbin-<uid>" in the
    // temporary folder.
    static QString defaultName();

    // Decides this copy's role; call once, before the event loop runs. `timeoutMs` bounds
    // the wait for the other copy's answer and for the start-up lock.
    Role start(int timeoutMs = 5000);
    // What went wrong when start() gave Failed.
    const QString& errorString() const { return error_; }

signals:
    // A later copy asked this one to open its panel.
    void reopenRequested();

private:
    void answer();

    QString name_;
    QString error_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace tidbin
