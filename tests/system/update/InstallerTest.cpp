// The installers through their interface: the argument vector handed to pkexec (a script
// stands in for it, so nothing is installed), the privileged helper behind it (built for the
// tests with a stand-in for apt-get), its outcomes, which installation owns the running
// program, and the release page for every other installation.

#include "app/system/update/DebInstaller.h"
#include "app/system/update/ReleasePageInstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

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

QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

const QByteArray verified = "the package that was verified";
const QByteArray other = "another package, put in its place";

// A downloaded package, a stand-in for pkexec that runs `before` and then the helper with
// the arguments it was given (as the real one runs it as root), and the helper built for
// the tests, whose apt-get records what it installed.
struct HelperRun {
    QTemporaryDir dir;
    QString package = dir.filePath("tidbin_2.1_amd64.deb");
    QString record = dir.filePath("apt-get");

    explicit HelperRun(const QString& before = {}) {
        writeFile(package, verified);
        writeFile(dir.filePath("other.deb"), other);
        writeFile(dir.filePath("pkexec"), ("#!/bin/sh\n" + before + "\nexec \"$@\"\n").toUtf8(),
                  true);
        qputenv("TIDBIN_TEST_APT_RECORD", QFile::encodeName(record));
        qunsetenv("TIDBIN_TEST_APT_FIRST");
    }
    ~HelperRun() { qunsetenv("TIDBIN_TEST_APT_RECORD"); }

    InstallOutcome install() {
        DebInstaller installer(dir.filePath("pkexec"), QStringLiteral(TIDBIN_TEST_HELPER));
        installer.install({"2.1", package, {}, sha256Of(verified)});
        return waitForOutcome(installer);
    }
};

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
        QTest::newRow("package changed")
            << 65 << int(Kind::Failed) << "changed after it was checked";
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

        const QString digest = sha256Of("deb");
        DebInstaller installer(fakePkexec, "/usr/libexec/tidbin/tidbin-install-update");
        QVERIFY(installer.needsPackage());
        QCOMPARE(installer.packageFormat(), "deb");
        installer.install({"2.1", package, QUrl("https://tidbin.dev/releases/2.1"), digest});
        const InstallOutcome outcome = waitForOutcome(installer);
        QCOMPARE(int(outcome.kind), kind);
        QVERIFY2(outcome.message.contains(message), qPrintable(outcome.message));

        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts),
                 QStringList({"/usr/libexec/tidbin/tidbin-install-update", digest, package}));
        QVERIFY(!QFile::exists(QDir::current().filePath("pwned.deb")));
    }

    void missingPkexecFails() {
        DebInstaller installer("/nonexistent/pkexec");
        installer.install({"2.1", "/tmp/x.deb", {}, sha256Of("x")});
        const InstallOutcome outcome = waitForOutcome(installer);
        QCOMPARE(outcome.kind, Kind::Failed);
        QVERIFY(outcome.message.contains("/nonexistent/pkexec is not available"));

        // Without the digest there is nothing to check the package against.
        installer.install({"2.1", "/tmp/x.deb", {}, {}});
        QVERIFY(waitForOutcome(installer).message.contains("checksum is missing"));
    }

    // The helper installs a copy that only root can change, checked against the digest; the
    // copy is gone afterwards.
    void theHelperInstallsItsCheckedCopy() {
        HelperRun run;
        const InstallOutcome outcome = run.install();
        QCOMPARE(outcome.kind, Kind::Installed);
        const QStringList apt = linesOf(run.record);
        QCOMPARE(apt.size(), 5);
        QCOMPARE(apt.mid(0, 3), (QStringList{"install", "--yes", "--no-remove"}));
        QVERIFY2(apt[3] != run.package && apt[3].startsWith('/'), qPrintable(apt[3]));
        QCOMPARE(apt[4], sha256Of(verified));
        QVERIFY(!QFileInfo::exists(apt[3]));
        QVERIFY(!QFileInfo::exists(QFileInfo(apt[3]).absolutePath()));
    }

    // Another process of the user's replaces the package while the password is asked for:
    // the helper refuses it and apt-get never runs.
    void aPackageReplacedAfterItWasCheckedIsRefused() {
        HelperRun run("cp \"$(dirname \"$0\")/other.deb\" \"$3\"");
        const InstallOutcome outcome = run.install();
        QCOMPARE(outcome.kind, Kind::Failed);
        QVERIFY2(outcome.message.contains("changed after it was checked"),
                 qPrintable(outcome.message));
        QVERIFY(!QFileInfo::exists(run.record));
    }

    // Replacing the user's file once the helper has its copy changes nothing: apt-get gets the
    // bytes that were checked.
    void aPackageReplacedWhileInstallingIsNotWhatGetsInstalled() {
        HelperRun run;
        qputenv("TIDBIN_TEST_APT_FIRST", QFile::encodeName("cp '" + run.dir.filePath("other.deb") +
                                                           "' '" + run.package + "'"));
        const InstallOutcome outcome = run.install();
        QCOMPARE(outcome.kind, Kind::Installed);
        QCOMPARE(linesOf(run.record).value(4), sha256Of(verified));
        QFile replaced(run.package);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), other);
    }

    // Only a regular file is taken, not a link to one nor a FIFO that would hold the helper.
    void theHelperTakesOnlyARegularFile() {
        HelperRun run;
        QVERIFY(QFile::remove(run.package));
        QVERIFY(QFile::link(run.dir.filePath("other.deb"), run.package));
        InstallOutcome outcome = run.install();
        QVERIFY2(outcome.message.contains("could not be read"), qPrintable(outcome.message));
        QVERIFY(QFile::remove(run.package));
        QCOMPARE(::mkfifo(QFile::encodeName(run.package).constData(), 0600), 0);
        outcome = run.install();
        QVERIFY2(outcome.message.contains("could not be read"), qPrintable(outcome.message));
        QVERIFY(!QFileInfo::exists(run.record));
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
