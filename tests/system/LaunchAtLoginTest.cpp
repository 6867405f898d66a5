/*
 * Checks LaunchAtLogin against real files: whether an autostart entry counts as registered, what
 * registering writes, and how failures are reported. Most tests build a fresh TempDir and pass an
 * entry path inside it to the object, so the user's own autostart folder stays out of play and the
 * tests do not depend on each other's files. Text from LaunchAtLogin::entryText is checked three
 * ways: byte for byte, by launching it with gio, and by running it through desktop-file-validate
 * when that is installed.
 */
#include "app/system/LaunchAtLogin.h"

#include "support/Fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace tidbin;
using tidbin::test::TempDir;

namespace {

// Fixture paths are bytes, and Qt's file classes encode a QString back to bytes with encodeName.
// Decoding with its counterpart makes both sides name the same file.
QString qs(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// QVERIFY leaves only the function it stands in, so a failed open is recorded as a test failure
// while the calling test runs on. The QFile closes when it goes out of scope, so the text is on
// disk before the caller reads it.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Gives the value of the first Exec line in whatever group it stands, still escaped as in the
// file, or an empty array when there is none. For "Exec=tidbin", mid(5) drops "Exec=" and leaves
// "tidbin".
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
        // Spaces around the equals sign do not change the key, and the entry counts as hidden even
        // without an Exec line.
        QTest::newRow("hidden, spaced") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
        QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
        // Hidden counts only inside [Desktop Entry]. Here it follows the header of another group,
        // so a search of the whole text for the key would give the wrong answer.
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=tidbin\n[Desktop Action x]\nHidden=true\n")
            << true;
        QTest::newRow("a key that only starts with Hidden")
            << QByteArray("[Desktop Entry]\nHiddenFoo=true\n") << true;
        // A file that exists but holds nothing is still registered, which is why a missing file
        // needs a marker of its own instead of empty text.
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
        // The quotes are part of the value in the file: even a path with nothing to escape is
        // written as a quoted argument.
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
        // The file is already there but reads as not registered, so set(true) has to rewrite it;
        // stopping because the entry exists would leave Hidden=true in force.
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
        // A regular file in the middle of the path can surface as either error, depending on which
        // step of making the folders meets it, so both texts are accepted.
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))) ||
                     error.contains(QString::fromLocal8Bit(std::strerror(EEXIST))),
                 qPrintable(error));
        QVERIFY(error.contains(qs(dir / "config")));
        QVERIFY(!blocked.isRegistered());

        // An entry that is a folder cannot be removed as a file.
        dir.mkdirs("autostart/dev.tidbin.Tidbin.desktop/inside");
        // The folder holds a child, so it could not be removed as an empty folder either. Linux
        // answers an unlink of a folder with EISDIR, the reason expected below.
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
        // Two layers add up here. Quoting puts one backslash before the dollar sign, backtick,
        // double quote and backslash; the file format then doubles each backslash. So the dollar
        // sign ends up behind two backslashes, and the single backslash in the path becomes four.
        QTest::newRow("reserved") << "/a/$b`c\"d/e\\f"
                                  << QByteArray("\"/a/\\\\$b\\\\`c\\\\\"d/e\\\\\\\\f\"");
        // A `%` doubled, and the program run through env (see launchedWithGio).
        QTest::newRow("percent") << "/opt/100%/tidbin" << QByteArray("env \"/opt/100%%/tidbin\"");
    }
    void execQuoting() {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        QCOMPARE(execLine(LaunchAtLogin::entryText(program)), exec);
    }

    // The entry launches the program, whatever its path holds, as the desktop's launcher
    // (GLib) reads it.
    void launchedWithGio() {
        const QString gio = QStandardPaths::findExecutable("gio");
        QVERIFY2(!gio.isEmpty(), "gio is not installed (Debian: libglib2.0-bin)");
        TempDir dir;
        // One folder name gathers the characters that Exec treats specially: percent, space,
        // double quote, dollar, backtick and backslash. If a layer of escaping were missing, the
        // launcher would look for a different path and the marker file would never appear.
        const std::string folder = dir.mkdirs("100% \"$HOME\" `x` back\\slash");
        const QString program = qs(folder + "/tidbin");
        const QString ran = qs(dir / "ran");
        // The script writes to an absolute path, so the result does not depend on the working
        // directory the launcher gives it.
        writeFile(program, ("#!/bin/sh\necho ran > '" + ran + "'\n").toUtf8());
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString entry = qs(dir / "dev.tidbin.Tidbin.desktop");
        writeFile(entry, LaunchAtLogin::entryText(program));
        QProcess process;
        process.start(gio, {"launch", entry});
        QVERIFY(process.waitForFinished());
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        // The exit code of gio only tells that the launch was accepted. The program runs as a
        // process of its own, so its marker file may appear later and is waited for, up to ten
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(ran); }, 10000));
    }

    // The state as a property: every assignment notifies, and a failure's message stays in
    // lastError until an assignment succeeds.
    void registeredAndLastErrorNotify() {
        TempDir dir;
        writeFile(qs(dir / "config"), "a file where the folder should be");
        LaunchAtLogin login(qs(dir / "config/autostart/dev.tidbin.Tidbin.desktop"), "tidbin");
        QSignalSpy registered(&login, &LaunchAtLogin::registeredChanged);
        QSignalSpy error(&login, &LaunchAtLogin::lastErrorChanged);
        // setProperty returns true because the property exists and takes a bool, not because
        // registering worked; the failure shows in the value read back and in lastError.
        QVERIFY(login.setProperty("registered", true));
        QCOMPARE(login.property("registered").toBool(), false);
        // The value was false before and is false now, yet the signal is sent, so a view that
        // already shows the requested state learns to read the real one.
        QCOMPARE(registered.count(), 1);
        QCOMPARE(error.count(), 1);
        QVERIFY(login.property("lastError").toString().contains(qs(dir / "config")));

        // With the blocking file gone, the missing folders can be made and the same object
        // succeeds on its next assignment.
        QVERIFY(QFile::remove(qs(dir / "config")));
        login.setRegistered(true);
        QCOMPARE(login.property("registered").toBool(), true);
        QCOMPARE(login.lastError(), QString());
        QCOMPARE(registered.count(), 2);
        QCOMPARE(error.count(), 2);
        login.setRegistered(true);
        QCOMPARE(registered.count(), 3);
        // The third assignment changes neither value. registeredChanged still counts up to 3,
        // while lastErrorChanged stays at 2: one for the message appearing, one for it being
        // cleared.
        QCOMPARE(error.count(), 2);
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
        // Output must be empty as well as the exit code 0, so a remark on standard output that
        // leaves the exit code at 0 also fails the test.
        QCOMPARE(process.readAll(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
    }
};

// Makes a QCoreApplication, so the tests need no display but still have the event loop that
// qWaitFor runs.
QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "LaunchAtLoginTest.moc"
