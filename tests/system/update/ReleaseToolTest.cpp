// The release command: a key, a signed feed over real package files, and the framework's
// own parser and verifier accepting what it wrote.

#include "app/system/update/ReleaseFeed.h"
#include "app/system/update/Signature.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tidbin::update;

namespace {

// What one run of the tool left behind. The tool itself exits with 0 or 1, so -1 marks a run that
// crashed.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run tool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(TIDBIN_RELEASE_TOOL), arguments);
    process.waitForFinished(30'000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

// Runs the built command as a separate process and judges it by exit code, output and files. Each
// test works in its own temporary folder with a freshly made key, so neither depends on the other.
class ReleaseToolTest : public QObject {
    Q_OBJECT

private slots:
    void keyFeedAndSignature() {
        QTemporaryDir dir;
        const QString key = dir.filePath("release.key");
        const Run made = tool({"keygen", key});
        QCOMPARE(made.code, 0);
        const QByteArray publicKey = Signature::decodePublicKey(made.out.trimmed());
        QCOMPARE(publicKey.size(), 32);
        // The mask 0x0077 covers the read, write and execute bits of group and others; the owner's
        // bits lie above it.
        QCOMPARE(QFile::permissions(key) & 0x0077, QFile::Permissions{});
        // An existing key is never overwritten.
        const QByteArray secret = [&] {
            // QVERIFY cannot be used in this lambda: it expands to a bare return, which clashes
            // with the returned QByteArray.
            QFile file(key);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        QVERIFY(tool({"keygen", key}).code != 0);
        QFile again(key);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), secret);

        const QByteArray package(200'000, 'x');
        const QString deb = dir.filePath("tidbin_2.1.0_amd64.deb");
        QFile debFile(deb);
        QVERIFY(debFile.open(QIODevice::WriteOnly));
        debFile.write(package);
        // Closing flushes QFile's buffer, so the tool, a different process, sees all 200,000 bytes
        // when it hashes the file.
        debFile.close();
        QFile notes(dir.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Faster scans.\n");
        notes.close();

        // No architecture is passed, so amd64 has to come from the package's file name. The base
        // URL has no trailing slash, which leaves the joining to the tool.
        const Run feed = tool({"feed", "--key", key, "--version", "2.1.0", "--build", "42",
                               "--date", "2026-12-01", "--notes", notes.fileName(),
                               "--release-page", "https://tidbin.dev/releases/2.1.0", "--base-url",
                               "https://updates.tidbin.dev/linux", "--out", dir.path(), deb});
        QVERIFY2(feed.code == 0, feed.err.constData());

        QFile json(dir.filePath("feed.json")), signature(dir.filePath("feed.json.sig"));
        QVERIFY(json.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
        const QByteArray feedBytes = json.readAll();
        QVERIFY(Signature::verify(feedBytes, signature.readAll(), publicKey));
        const auto parsed = ReleaseFeed::parse(feedBytes, "dev.tidbin.Tidbin", 1 << 30);
        // Must come before std::get, which throws if the parser returned its error text instead of
        // a feed.
        QVERIFY(std::holds_alternative<ReleaseFeed>(parsed));
        const ReleaseFeed& release = std::get<ReleaseFeed>(parsed);
        QCOMPARE(release.version, "2.1.0");
        QCOMPARE(release.build, 42);
        // The notes file ends in a newline; the feed command trims it.
        QCOMPARE(release.notes, "Faster scans.");
        const ReleasePackage* entry = release.package("deb", "amd64");
        QVERIFY(entry);
        QCOMPARE(entry->url, QUrl("https://updates.tidbin.dev/linux/tidbin_2.1.0_amd64.deb"));
        QCOMPARE(entry->size, package.size());
        QCOMPARE(entry->sha256, Sha256::of(package));

        const QString verifyKey = QString::fromLatin1(publicKey.toBase64());
        // Only the feed is named: the tool finds the signature by adding .sig to that path.
        QCOMPARE(tool({"verify", "--public-key", verifyKey, json.fileName()}).code, 0);
        const QByteArray otherKey(32, 'k');
        QVERIFY(tool({"verify", "--public-key", QString::fromLatin1(otherKey.toBase64()),
                      json.fileName()})
                    .code != 0);
    }

    void refusesWhatWouldNotBeAccepted() {
        QTemporaryDir dir;
        const QString key = dir.filePath("release.key");
        QCOMPARE(tool({"keygen", key}).code, 0);
        // Holds every required option except the version, so a test can add a bad one and know
        // that nothing else is missing.
        const QStringList common{"feed",
                                 "--key",
                                 key,
                                 "--build",
                                 "1",
                                 "--release-page",
                                 "https://tidbin.dev/r",
                                 "--base-url",
                                 "https://u.tidbin.dev",
                                 "--notes-url",
                                 "https://tidbin.dev/n",
                                 "--out",
                                 dir.path()};
        const Run badVersion = tool(common + QStringList{"--version", "2.1-beta"});
        QVERIFY(badVersion.code != 0);
        QVERIFY(badVersion.err.contains("not a version"));
        // The version is judged when the tool parses its own finished JSON, which happens before
        // either output file is written.
        QVERIFY(!QFile::exists(dir.filePath("feed.json")));
        // All required options are present here, so the run gets past that check and stops at the
        // unreadable key.
        QVERIFY(tool({"feed", "--key", dir.filePath("missing.key"), "--version", "2", "--build",
                      "1", "--release-page", "https://x", "--base-url", "https://x"})
                    .code != 0);
    }
};

// The guiless main creates a QCoreApplication, which is enough for QProcess and needs no display.
QTEST_GUILESS_MAIN(ReleaseToolTest)
#include "ReleaseToolTest.moc"
