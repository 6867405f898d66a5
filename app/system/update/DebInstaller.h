#pragma once

#include "Installer.h"

#include <QPointer>
#include <QProcess>

namespace tidbin::update {

// Tidbin installed from its Debian package: the verified .deb goes to the system's package
// manager through polkit, `pkexec apt-get install --yes --no-remove /path/file.deb` (an
// argument vector, no shell), which asks for an administrator's password. apt-get refuses
// anything that would remove another package. A restart waits for this process to end, then
// starts the (new) executable.
class DebInstaller : public Installer {
    Q_OBJECT

public:
    // `program` is pkexec; tests give a script that records the arguments it was given.
    explicit DebInstaller(QString program = QStringLiteral("pkexec"), QObject* parent = nullptr);
    ~DebInstaller() override;

    // Whether the executable at `executable` belongs to the installed package `package`,
    // according to dpkg's file lists in `dpkgInfoDir` (normally /var/lib/dpkg/info).
    static bool packageOwns(const QString& dpkgInfoDir, const QString& package,
                            const QString& architecture, const QString& executable);

    bool needsPackage() const override { return true; }
    QString packageFormat() const override { return QStringLiteral("deb"); }
    void install(const InstallRequest& request) override;
    void restartApplication() override;

private:
    QString program_;
    // Taken at start-up: once the package manager has replaced the file, the running
    // process's own link to it names a deleted file.
    QString executable_;
    QPointer<QProcess> process_;
};

} // namespace tidbin::update
