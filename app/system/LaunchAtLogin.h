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
// a file); set(false) removes it. Both report a failure as the system's message.
//
// Main thread only; every call is synchronous.
class LaunchAtLogin : public QObject {
    Q_OBJECT

public:
    // The user's entry, executing the running program.
    explicit LaunchAtLogin(QObject* parent = nullptr);
    // An entry at `entryPath` executing `program` (tests).
    LaunchAtLogin(QString entryPath, QString program, QObject* parent = nullptr);

    // $XDG_CONFIG_HOME/autostart/dev.tidbin.Tidbin.desktop (~/.config when unset).
    static QString defaultEntryPath();

    const QString& entryPath() const { return entryPath_; }

    Q_INVOKABLE bool isRegistered() const;
    // Registers (true) or unregisters (false). Returns an empty text on success, else the
    // failure: what could not be done and the system's reason ("… Permission denied").
    Q_INVOKABLE QString set(bool registered);

    // The entry's text for `program` (the Exec line quoted as desktop entries require).
    static QByteArray entryText(const QString& program);

private:
    QString entryPath_;
    QString program_;
};

} // namespace tidbin
