#include "app/system/SingleInstance.h"

#include "support/Fixture.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tidbin;
using tidbin::test::TempDir;

namespace {

QString qs(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString socketIn(const TempDir& dir) {
    return qs(dir / "tidbin.socket");
}

// Starts a later copy on another thread, as it would start in another process, while this
// thread's event loop lets the first copy answer.
SingleInstance::Role startLaterCopy(const QString& name) {
    QFuture<SingleInstance::Role> later =
        QtConcurrent::run([name] { return SingleInstance(name).start(); });
    if (!QTest::qWaitFor([&] { return later.isFinished(); }, 10000))
        return SingleInstance::Role::Failed;
    return later.result();
}

// A client of the first copy's socket, counted when the first copy drops it.
struct Client {
    QLocalSocket socket;
    explicit Client(const QString& path) { socket.connectToServer(path); }
    bool dropped() const { return socket.state() == QLocalSocket::UnconnectedState; }
};

bool isRoot() {
    return ::geteuid() == 0;
}

// A copy of the app's start-up (SingleInstanceProbe) in another process: as nobody through
// setpriv when the test runs as root, as this user otherwise, with only `environment`.
struct Probe {
    QProcess process;
    Probe(const QString& program, const QProcessEnvironment& environment) {
        process.setProcessEnvironment(environment);
        if (isRoot()) {
            process.setProgram("/usr/bin/setpriv");
            process.setArguments({"--reuid=nobody", "--regid=nogroup", "--clear-groups", program});
        } else {
            process.setProgram(program);
        }
        process.start();
    }
    ~Probe() {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished();
    }
    // The next line it prints, waiting on the event loop (so that servers here can answer).
    QString line() {
        if (!QTest::qWaitFor([&] { return process.canReadLine(); }, 10000))
            return QString("<nothing: %1>")
                .arg(QString::fromLocal8Bit(process.readAllStandardError()));
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }
};

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init() { qunsetenv("XDG_RUNTIME_DIR"); }

    // The folder for the socket: $XDG_RUNTIME_DIR when only this user can use it, else a
    // folder of the user's own in the cache folder, made private.
    void privateFolderChoices_data() {
        QTest::addColumn<QString>("runtime"); // how $XDG_RUNTIME_DIR is set up
        QTest::addColumn<bool>("used");
        QTest::newRow("private") << "0700" << true;
        QTest::newRow("readable by others") << "0755" << false;
        QTest::newRow("writable by all") << "1777" << false;
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("not set") << "unset" << false;
    }
    void privateFolderChoices() {
        QFETCH(QString, runtime);
        QFETCH(bool, used);
        TempDir dir;
        const QString run = qs(dir / "run");
        const QString cache = qs(dir / "cache");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        if (runtime == "link") {
            dir.mkdirs("private");
            ::chmod((dir / "private").c_str(), 0700);
            QVERIFY(QFile::link(qs(dir / "private"), run));
        } else if (runtime == "file") {
            dir.file("run", 1);
        } else if (runtime != "missing" && runtime != "unset") {
            dir.mkdirs("run");
            ::chmod((dir / "run").c_str(), mode_t(runtime.toUInt(nullptr, 8)));
        }
        if (runtime != "unset") qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        const mode_t umask = ::umask(0); // the folder made is private whatever the umask
        QString why;
        const QString folder = SingleInstance::privateFolder(&why);
        ::umask(umask);
        qunsetenv("XDG_CACHE_HOME");
        QCOMPARE(folder, used ? run : cache + "/dev.tidbin.Tidbin/instance");
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QVERIFY(why.isEmpty());
    }

    // A fallback folder that others can use is not taken over: the start fails and says why.
    void anOpenFallbackFolderIsRefused() {
        TempDir dir;
        dir.mkdirs("cache/dev.tidbin.Tidbin/instance");
        ::chmod((dir / "cache/dev.tidbin.Tidbin/instance").c_str(), 0777);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(qs(dir / "cache")));
        SingleInstance instance;
        QCOMPARE(instance.start(500), SingleInstance::Role::Failed);
        qunsetenv("XDG_CACHE_HOME");
        QVERIFY2(instance.errorString().contains("can be used by other users"),
                 qPrintable(instance.errorString()));
    }

    // The second copy is answered from the first copy's event loop, so it runs on another
    // thread here, as it would in another process.
    void aSecondCopyAsksTheFirstToReopen() {
        TempDir dir;
        SingleInstance first(socketIn(dir));
        QCOMPARE(first.start(), SingleInstance::Role::First);
        QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

        QCOMPARE(startLaterCopy(socketIn(dir)), SingleInstance::Role::Second);
        QCOMPARE(reopened.count(), 1);

        // And again: the first keeps answering.
        QCOMPARE(startLaterCopy(socketIn(dir)), SingleInstance::Role::Second);
        QCOMPARE(reopened.count(), 2);
    }

    // A crashed first copy leaves its socket file: nothing listens there any more.
    void aStaleSocketIsTakenOver() {
        TempDir dir;
        QByteArray path = QFile::encodeName(socketIn(dir));
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd); // bound, never listened, closed: what a crash leaves behind
        QVERIFY(QFile::exists(socketIn(dir)));

        SingleInstance next(socketIn(dir));
        QCOMPARE(next.start(1000), SingleInstance::Role::First);
        QSignalSpy reopened(&next, &SingleInstance::reopenRequested);
        QCOMPARE(startLaterCopy(socketIn(dir)), SingleInstance::Role::Second);
        QCOMPARE(reopened.count(), 1);
    }

    // Something listens but never answers: the later copy gives up instead of hanging or
    // taking the socket away.
    void aSilentListenerIsNotObeyed() {
        TempDir dir;
        QLocalServer silent;
        QVERIFY(silent.listen(socketIn(dir)));
        SingleInstance later(socketIn(dir));
        QCOMPARE(later.start(300), SingleInstance::Role::Failed);
        QVERIFY(!later.errorString().isEmpty());
        QVERIFY(silent.isListening());
    }

    // A FIFO at the lock's path cannot hold the start.
    void aFifoAtTheLockFailsAtOnce() {
        TempDir dir;
        QCOMPARE(::mkfifo(QFile::encodeName(socketIn(dir) + ".lock").constData(), 0600), 0);
        SingleInstance instance(socketIn(dir));
        QCOMPARE(instance.start(300), SingleInstance::Role::Failed);
        QVERIFY2(instance.errorString().contains("not a regular file"),
                 qPrintable(instance.errorString()));
    }

    // Another user's files where a name in the shared temporary folder would be (a FIFO at
    // the lock, a socket that answers), and a runtime folder that is not the user's own: the
    // app ignores them all, starts as the first copy, and a later copy reaches it. As root
    // the copies run as nobody and the files are root's; otherwise the files are this user's
    // (which the app does not look at either).
    void anotherUsersFilesChangeNothing_data() {
        QTest::addColumn<bool>("foreignRuntime");
        QTest::newRow("no XDG_RUNTIME_DIR") << false;
        QTest::newRow("XDG_RUNTIME_DIR not the user's own") << true;
    }
    void anotherUsersFilesChangeNothing() {
        QFETCH(bool, foreignRuntime);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const std::string shared = dir.mkdirs("tmp");
        ::chmod(shared.c_str(), 01777);
        const std::string home = dir.mkdirs("home");
        if (isRoot()) QCOMPARE(::chown(home.c_str(), 65534, 65534), 0);
        ::chmod(home.c_str(), 0700);
        const QString probe = qs(dir / "probe");
        QVERIFY(QFile::copy(TIDBIN_SINGLE_INSTANCE_PROBE, probe));
        ::chmod(QFile::encodeName(probe).constData(), 0755);
        const uid_t uid = isRoot() ? 65534 : ::getuid();

        const QString fixedName = qs(shared) + QString("/dev.tidbin.Tidbin-%1").arg(uid);
        QCOMPARE(::mkfifo(QFile::encodeName(fixedName + ".lock").constData(), 0666), 0);
        QLocalServer impostor;
        impostor.setSocketOptions(QLocalServer::WorldAccessOption);
        QVERIFY(impostor.listen(fixedName));
        int answered = 0;
        connect(&impostor, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* client = impostor.nextPendingConnection()) {
                ++answered;
                client->write("ok\n");
                client->flush();
            }
        });

        QProcessEnvironment environment;
        environment.insert("HOME", qs(home));
        environment.insert("TMPDIR", qs(shared));
        environment.insert("PATH", "/usr/bin:/bin");
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                environment.insert(name, qEnvironmentVariable(name));
        if (foreignRuntime) {
            // Root's own folder when the copies run as nobody; open to all otherwise.
            const std::string run = dir.mkdirs("run");
            ::chmod(run.c_str(), isRoot() ? 0700 : 0777);
            environment.insert("XDG_RUNTIME_DIR", qs(run));
        }

        Probe first(probe, environment);
        QCOMPARE(first.line(), QString("first"));
        {
            Probe second(probe, environment);
            QCOMPARE(second.line(), QString("second"));
        }
        QCOMPARE(first.line(), QString("reopen"));
        QCOMPARE(answered, 0);
    }

    // What the first copy takes from a connection is bounded: a line of at most the message
    // size, within the connection time, and so many connections at once. Whatever breaks
    // a bound is dropped, and later copies are still answered.
    void aMessageWithoutEndIsDropped() {
        TempDir dir;
        SingleInstance first(socketIn(dir), {4096, 10'000, 8});
        QCOMPARE(first.start(), SingleInstance::Role::First);
        Client flood(socketIn(dir));
        QVERIFY(flood.socket.waitForConnected(1000));
        flood.socket.write(QByteArray(1 << 20, 'x'));
        QVERIFY(QTest::qWaitFor([&] { return flood.dropped(); }, 5000));
        QCOMPARE(startLaterCopy(socketIn(dir)), SingleInstance::Role::Second);
    }

    void aSilentConnectionIsDropped() {
        TempDir dir;
        SingleInstance first(socketIn(dir), {4096, 200, 8});
        QCOMPARE(first.start(), SingleInstance::Role::First);
        Client silent(socketIn(dir));
        QVERIFY(silent.socket.waitForConnected(1000));
        QVERIFY(QTest::qWaitFor([&] { return silent.dropped(); }, 5000));
        QCOMPARE(startLaterCopy(socketIn(dir)), SingleInstance::Role::Second);
    }

    void connectionsAreCapped() {
        TempDir dir;
        SingleInstance first(socketIn(dir), {4096, 2000, 3});
        QCOMPARE(first.start(), SingleInstance::Role::First);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 6; ++i) {
            clients.push_back(std::make_unique<Client>(socketIn(dir)));
            QVERIFY(clients.back()->socket.waitForConnected(1000));
        }
        const auto dropped = [&] {
            return std::count_if(clients.begin(), clients.end(),
                                 [](const auto& client) { return client->dropped(); });
        };
        // Those past the cap go at once, long before the others' time is up.
        QVERIFY(QTest::qWaitFor([&] { return dropped() >= 3; }, 1000));
        QCOMPARE(dropped(), 3);
        // The others go when their time is up, and a later copy gets its answer.
        QVERIFY(QTest::qWaitFor([&] { return dropped() == 6; }, 5000));
        QCOMPARE(startLaterCopy(socketIn(dir)), SingleInstance::Role::Second);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
