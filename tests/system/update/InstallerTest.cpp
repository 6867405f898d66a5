// The installers through their interface: the argument vector handed to pkexec (a script
// stands in for it, so nothing is installed), its outcomes, which installation owns the
// running program, and the release page for every other installation.

#include "app/system/update/DebInstaller.h"
#include "app/system/update/ReleasePageInstaller.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tidbin::update;
using Kind = InstallOutcome::Kind;

Q_DECLARE_METATYPE(tidbin::update::InstallOutcome)

namespace {

void writeFile(const QString& path, const QByteArray& contents, bool executable = false) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFile::ExeOwner);
}

InstallOutcome waitForOutcome(Installer& installer) {
    QSignalSpy finished(&installer, &Installer::finished);
    if (!finished.wait(10'000)) return {Kind::Failed, "<no outcome>"};
    return finished.first().first().value<InstallOutcome>();
}

} // namespace

class InstallerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<InstallOutcome>(); }

    void debGoesToAptAsOneArgument_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("installed") << 0 << int(Kind::Installed) << "";
        QTest::newRow("password dismissed")
            << 126 << int(Kind::Cancelled) << "password was not given";
        QTest::newRow("not authorised") << 127 << int(Kind::Failed) << "not authorised";
        QTest::newRow("apt failed")
            << 100 << int(Kind::Failed) << "(exit code 100). E: the last words";
    }
    void debGoesToAptAsOneArgument() {
        QFETCH(int, exitCode);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString record = dir.filePath("arguments");
        const QString fakePkexec = dir.filePath("pkexec");
        writeFile(fakePkexec,
                  QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                 "'%1'\necho 'E: the last words' >&2\nexit %2\n")
                      .arg(record)
                      .arg(exitCode)
                      .toUtf8(),
                  true);
        // A name a shell would take apart; it must arrive whole.
        const QString package = dir.filePath("tidbin 2.1;touch pwned.deb");
        writeFile(package, "deb");

        DebInstaller installer(fakePkexec);
        QVERIFY(installer.needsPackage());
        QCOMPARE(installer.packageFormat(), "deb");
        installer.install({"2.1", package, QUrl("https://tidbin.dev/releases/2.1")});
        const InstallOutcome outcome = waitForOutcome(installer);
        QCOMPARE(int(outcome.kind), kind);
        QVERIFY2(outcome.message.contains(message), qPrintable(outcome.message));

        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts),
                 QStringList({"apt-get", "install", "--yes", "--no-remove", package}));
        QVERIFY(!QFile::exists(QDir::current().filePath("pwned.deb")));
    }

    void missingPkexecFails() {
        DebInstaller installer("/nonexistent/pkexec");
        installer.install({"2.1", "/tmp/x.deb", {}});
        const InstallOutcome outcome = waitForOutcome(installer);
        QCOMPARE(outcome.kind, Kind::Failed);
        QVERIFY(outcome.message.contains("/nonexistent/pkexec is not available"));
    }

    void packageOwnsTheRunningProgram() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("usr/bin");
        QDir(dir.path()).mkpath("info");
        const QString program = dir.filePath("usr/bin/tidbin");
        writeFile(program, "elf", true);
        QFile::link(program, dir.filePath("usr/bin/tidbin-link"));
        const QString info = dir.filePath("info");
        writeFile(info + "/tidbin.list", (dir.filePath("usr") + "\n" + program + "\n").toUtf8());
        writeFile(info + "/other.list", (program + "\n").toUtf8());
        writeFile(info + "/archy:arm64.list", (program + "\n").toUtf8());

        QVERIFY(DebInstaller::packageOwns(info, "tidbin", "amd64", program));
        QVERIFY(DebInstaller::packageOwns(info, "tidbin", "amd64",
                                          dir.filePath("usr/bin/tidbin-link")));
        QVERIFY(DebInstaller::packageOwns(info, "archy", "arm64", program));
        QVERIFY(!DebInstaller::packageOwns(info, "archy", "amd64", program));
        QVERIFY(!DebInstaller::packageOwns(info, "missing", "amd64", program));
        // A build tree or a prefix of the user's own is not the package's.
        const QString elsewhere = dir.filePath("build-tidbin");
        writeFile(elsewhere, "elf", true);
        QVERIFY(!DebInstaller::packageOwns(info, "tidbin", "amd64", elsewhere));
        QVERIFY(!DebInstaller::packageOwns(info, "tidbin", "amd64", dir.filePath("gone")));
    }

    void otherInstallationsOpenTheReleasePage() {
        QList<QUrl> opened;
        ReleasePageInstaller installer([&](const QUrl& url) {
            opened << url;
            return true;
        });
        QVERIFY(!installer.needsPackage());
        installer.install({"2.1", {}, QUrl("https://tidbin.dev/releases/2.1")});
        const InstallOutcome outcome = waitForOutcome(installer);
        QCOMPARE(outcome.kind, Kind::OpenedReleasePage);
        QVERIFY(outcome.message.contains("not installed from its Debian package"));
        QCOMPARE(opened, QList<QUrl>{QUrl("https://tidbin.dev/releases/2.1")});

        ReleasePageInstaller failing([](const QUrl&) { return false; });
        failing.install({"2.1", {}, QUrl("https://tidbin.dev/releases/2.1")});
        const InstallOutcome failed = waitForOutcome(failing);
        QCOMPARE(failed.kind, Kind::Failed);
        QVERIFY(failed.message.contains("https://tidbin.dev/releases/2.1"));
    }
};

QTEST_GUILESS_MAIN(InstallerTest)
#include "InstallerTest.moc"
