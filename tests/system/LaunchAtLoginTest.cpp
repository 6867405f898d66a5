#include "app/system/LaunchAtLogin.h"

#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace tidbin;
using tidbin::test::TempDir;

namespace {

QString qs(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray execLine(const QByteArray& entry) {
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec=")) return line.mid(5);
    return {};
}

} // namespace

class LaunchAtLoginTest : public QObject {
    Q_OBJECT

private slots:
    void defaultEntryFollowsXdgConfigHome() {
        TempDir dir;
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path()));
        QCOMPARE(LaunchAtLogin::defaultEntryPath(),
                 qs(dir / "autostart/dev.tidbin.Tidbin.desktop"));
        qunsetenv("XDG_CONFIG_HOME");
    }

    // What a file left by us, by the desktop's settings or by hand means.
    void registeredStates_data() {
        QTest::addColumn<QByteArray>("text"); // "-" for no file
        QTest::addColumn<bool>("registered");
        QTest::newRow("no file") << QByteArray("-") << false;
        QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nExec=tidbin\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=tidbin\nHidden=true\n")
                                << false;
        QTest::newRow("hidden, spaced") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
        QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=tidbin\n[Desktop Action x]\nHidden=true\n")
            << true;
        QTest::newRow("a key that only starts with Hidden")
            << QByteArray("[Desktop Entry]\nHiddenFoo=true\n") << true;
        QTest::newRow("empty file") << QByteArray("") << true;
    }
    void registeredStates() {
        QFETCH(QByteArray, text);
        QFETCH(bool, registered);
        TempDir dir;
        QString entry = qs(dir / "autostart/dev.tidbin.Tidbin.desktop");
        if (text != "-") writeFile(entry, text);
        QCOMPARE(LaunchAtLogin(entry, "/usr/bin/tidbin").isRegistered(), registered);
    }

    void registerAndUnregister() {
        TempDir dir;
        QString entry = qs(dir / "config/autostart/dev.tidbin.Tidbin.desktop");
        LaunchAtLogin login(entry, "/opt/tidbin/bin/tidbin");
        QCOMPARE(login.set(true), QString()); // makes the missing folders
        QVERIFY(login.isRegistered());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QCOMPARE(execLine(text), QByteArray("\"/opt/tidbin/bin/tidbin\""));
        // Written in one piece: no temporary file stays beside it.
        QCOMPARE(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files),
                 QStringList{"dev.tidbin.Tidbin.desktop"});

        QCOMPARE(login.set(false), QString());
        QVERIFY(!login.isRegistered());
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(login.set(false), QString()); // already gone: nothing to do
    }

    void registeringReplacesAHiddenEntry() {
        TempDir dir;
        QString entry = qs(dir / "autostart/dev.tidbin.Tidbin.desktop");
        writeFile(entry, "[Desktop Entry]\nExec=old\nHidden=true\n");
        LaunchAtLogin login(entry, "/usr/bin/tidbin");
        QVERIFY(!login.isRegistered());
        QCOMPARE(login.set(true), QString());
        QVERIFY(login.isRegistered());
    }

    // Failures carry the system's reason, and the state reads back as it really is. (Tests
    // may run as root, so the failures come from the shape of the folders, not permissions.)
    void failuresCarryTheSystemsMessage() {
        TempDir dir;
        writeFile(qs(dir / "config"), "a file where the folder should be");
        LaunchAtLogin blocked(qs(dir / "config/autostart/dev.tidbin.Tidbin.desktop"), "tidbin");
        QString error = blocked.set(true);
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))) ||
                     error.contains(QString::fromLocal8Bit(std::strerror(EEXIST))),
                 qPrintable(error));
        QVERIFY(error.contains(qs(dir / "config")));
        QVERIFY(!blocked.isRegistered());

        // An entry that is a folder cannot be removed as a file.
        dir.mkdirs("autostart/dev.tidbin.Tidbin.desktop/inside");
        LaunchAtLogin folder(qs(dir / "autostart/dev.tidbin.Tidbin.desktop"), "tidbin");
        error = folder.set(false);
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EISDIR))), qPrintable(error));
        error = folder.set(true);
        QVERIFY2(!error.isEmpty(), "writing over a folder must fail");
    }

    // Exec takes one quoted argument; the file format escapes backslashes once more.
    void execQuoting_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << "/usr/bin/tidbin" << QByteArray("\"/usr/bin/tidbin\"");
        QTest::newRow("space") << "/home/me/My Apps/tidbin"
                               << QByteArray("\"/home/me/My Apps/tidbin\"");
        QTest::newRow("reserved") << "/a/$b`c\"d/100%/e\\f"
                                  << QByteArray("\"/a/\\\\$b\\\\`c\\\\\"d/100%%/e\\\\\\\\f\"");
    }
    void execQuoting() {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        QCOMPARE(execLine(LaunchAtLogin::entryText(program)), exec);
    }

    void entryPassesTheValidator() {
        QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty()) QSKIP("desktop-file-validate is not installed");
        TempDir dir;
        QString entry = qs(dir / "dev.tidbin.Tidbin.desktop");
        writeFile(entry, LaunchAtLogin::entryText("/home/me/My Apps/tidbin"));
        QProcess process;
        process.start(validator, {entry});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.readAll(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "LaunchAtLoginTest.moc"
