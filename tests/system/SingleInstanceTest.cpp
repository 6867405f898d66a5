#include "app/system/SingleInstance.h"

#include "support/Fixture.h"

#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/socket.h>
#include <sys/un.h>

using namespace tidbin;
using tidbin::test::TempDir;

namespace {

QString socketIn(const TempDir& dir) {
    return QFile::decodeName(QByteArray::fromStdString(dir / "tidbin.socket"));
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

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void defaultNameIsPerUser() {
        TempDir dir;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path()));
        QCOMPARE(SingleInstance::defaultName(),
                 socketIn(dir).replace("tidbin.socket", "dev.tidbin.Tidbin.socket"));
        qputenv("XDG_RUNTIME_DIR", "/nonexistent/run");
        QCOMPARE(SingleInstance::defaultName(), QString("dev.tidbin.Tidbin-%1").arg(::getuid()));
        qunsetenv("XDG_RUNTIME_DIR");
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
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
