#pragma once

#include "Installer.h"

#include <QPointer>
#include <QProcess>

namespace tidbin::update {

// Tidbin installed from its Debian package: the verified .deb goes to the system's package
// manager through polkit. `/usr/bin/pkexec HELPER SHA256 /path/file.deb` (an argument vector,
// no shell) asks for an administrator's password, then runs the package's own helper,
// tidbin-install-update, as root. The download folder is the user's, so any of the user's
// processes could replace the file while the password is asked for: the helper copies it into
// a folder only root can write, checks the copy against the SHA-256 that was verified, and
// only then gives the copy to `apt-get install --yes --no-remove`, which refuses anything that
// would remove another package. A replaced package is refused and nothing is installed.
// A restart waits for this process to end, then starts the (new) executable.
class DebInstaller : public Installer {
    Q_OBJECT

public:
    // `pkexec` runs `helper` as root; tests give stand-ins for both.
    explicit DebInstaller(QString pkexec = QStringLiteral("/usr/bin/pkexec"),
                          QString helper = defaultHelper(), QObject* parent = nullptr);
    ~DebInstaller() override;

    // The helper installed beside this program: <prefix>/libexec/tidbin/tidbin-install-update
    // for a program in <prefix>/bin (the path the package's polkit action names).
    static QString defaultHelper();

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
    QString helper_;
    // Taken at start-up: once the package manager has replaced the file, the running
    // process's own link to it names a deleted file.
    QString executable_;
    QPointer<QProcess> process_;
};

} // namespace tidbin::update
