#pragma once

#include <QObject>
#include <QString>

namespace tidbin {

// The login item: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/dev.tidbin.Tidbin.desktop,
// that starts the running executable when the user logs in. The application never stores
// the setting itself; isRegistered() reads the file each time.
//
// Registered means the entry exists and does not say Hidden=true (the desktop's way of
// switching an entry off). set(true) writes the entry atomically (a reader never sees half
// a file); set(false) removes it. Both report a failure as the system's message, which
// lastError keeps for views.
//
// Main thread only; every call is synchronous.
class LaunchAtLogin : public QObject {
    Q_OBJECT
    // Whether the login item is on, read from the entry each time; assigning it registers or
    // unregisters. registeredChanged fires after every assignment, also one that failed (the
    // value then reads as before), so that a switch bound to it shows the real state again.
    Q_PROPERTY(bool registered READ isRegistered WRITE setRegistered NOTIFY registeredChanged)
    // Why the last assignment (or set()) failed, in the system's words; "" after one that
    // succeeded.
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    // The user's entry, executing the running program.
    explicit LaunchAtLogin(QObject* parent = nullptr);
    // An entry at `entryPath` executing `program` (tests).
    LaunchAtLogin(QString entryPath, QString program, QObject* parent = nullptr);

    // $XDG_CONFIG_HOME/autostart/dev.tidbin.Tidbin.desktop (~/.config when unset).
    static QString defaultEntryPath();

    const QString& entryPath() const { return entryPath_; }

    Q_INVOKABLE bool isRegistered() const;
    void setRegistered(bool registered) { set(registered); }
    // Registers (true) or unregisters (false). Returns an empty text on success, else the
    // failure: what could not be done and the system's reason ("… Permission denied").
    Q_INVOKABLE QString set(bool registered);

    const QString& lastError() const { return lastError_; }

    // The entry's text for `program` (the Exec line quoted as desktop entries require).
    static QByteArray entryText(const QString& program);

signals:
    void registeredChanged();
    void lastErrorChanged();

private:
    QString write(bool registered);

    QString entryPath_;
    QString program_;
    QString lastError_;
};

} // namespace tidbin
