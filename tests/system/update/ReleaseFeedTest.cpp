// Version comparison, the feed's parsing and its signature, as tables.

#include "app/system/update/ReleaseFeed.h"

#include "ReleaseFixture.h"
#include "app/system/update/Signature.h"
#include "app/system/update/Version.h"

#include <QTest>

using namespace tidbin::update;
using namespace tidbin::test;

// Runs version ordering, feed parsing, signature checks and hashing without network or disk access
// in its own code. A slot ending in _data fills a table, and Qt Test runs the slot of the same
// name once per row, where QFETCH looks columns up by name and type, so both must agree. The slots
// share no members and can run in any order. Feeds and keys come from the fixture helpers, and
// most failing cases spoil one property of a good input.
class ReleaseFeedTest : public QObject {
    Q_OBJECT

private slots:
    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // As text "1.10" would sort before "1.9"; as numbers the second part is 10 against 9,
        // hence 1.
        QTest::newRow("numeric, not text") << "1.10"
                                           << "1.9" << 1;
        QTest::newRow("missing parts are zero") << "1.2"
                                                << "1.2.0" << 0;
        QTest::newRow("longer and newer") << "1.2.0.1"
                                          << "1.2" << 1;
        QTest::newRow("older major") << "1.99.99"
                                     << "2" << -1;
        QTest::newRow("leading zeros") << "2.01"
                                       << "2.1" << 0;
        QTest::newRow("equal") << "2.1"
                               << "2.1" << 0;
        // The first value is 2^64 - 1, the largest an unsigned 64-bit part can hold. The two
        // differ by one, so a comparison through double would call them equal.
        QTest::newRow("large parts") << "1.18446744073709551615"
                                     << "1.18446744073709551614" << 1;
    }
    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        // The match is exact, so compare must return -1, 0 or 1, not just a value of the right
        // sign. Swapping the arguments must flip the result.
        QCOMPARE(Version::compare(a, b), expected);
        QCOMPARE(Version::compare(b, a), -expected);
    }

    void rejectsWhatIsNotAVersion() {
        // Covers empty parts, signs, spaces, prefixes and suffixes. 18446744073709551616 is 2^64,
        // one more than a part may hold, and the last entry uses non-ASCII digits, which is why
        // the text is read as UTF-8.
        for (const char* text : {"", "1.", ".1", "1..2", "v1.2", "1.2-beta", "1.+2", " 1", "1.0x1",
                                 "1.18446744073709551616", "١.٢"})
            QVERIFY2(!Version::isValid(QString::fromUtf8(text)), text);
        QVERIFY(Version::isValid(QStringLiteral("0")));
    }

    void parseFeed_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error"); // a fragment of the reason; empty for a good feed

        const QJsonObject good = feedObject(
            "2.1", {packageEntry(QUrl("https://updates.tidbin.dev/linux/t.deb"), "package")});
        // Copies the good feed and changes one key, so a rejection can be traced to that key. An
        // Undefined value removes the key.
        const auto with = [&](const char* key, const QJsonValue& value) {
            QJsonObject object = good;
            if (value.isUndefined())
                object.remove(QLatin1String(key));
            else
                object[QLatin1String(key)] = value;
            return json(object);
        };
        // toArray and toObject return copies, so the edited package has to be put back in a new
        // array to take effect.
        const auto withPackage = [&](const char* key, const QJsonValue& value) {
            QJsonObject package = good["packages"].toArray()[0].toObject();
            package[QLatin1String(key)] = value;
            QJsonObject object = good;
            object["packages"] = QJsonArray{package};
            return json(object);
        };

        QTest::newRow("good") << json(good) << "";
        // Together with the "no notes at all" row this shows that either key is enough, but one
        // must be present.
        QTest::newRow("link instead of notes") << json([&] {
            QJsonObject o = good;
            o.remove("notes");
            o["notesUrl"] = "https://tidbin.dev/notes/2.1";
            return o;
        }()) << "";
        // An empty list is valid, unlike a value that is not a list.
        QTest::newRow("no packages") << with("packages", QJsonArray{}) << "";
        QTest::newRow("not JSON") << QByteArray("<html>502 Bad Gateway</html>") << "not JSON";
        QTest::newRow("truncated") << json(good).left(40) << "not JSON";
        QTest::newRow("array") << QByteArray("[1,2]") << "not a JSON object";
        QTest::newRow("newer format") << with("format", 2) << "format this version";
        QTest::newRow("other application")
            << with("id", "org.example.Other") << "another application";
        QTest::newRow("no version") << with("version", QJsonValue::Undefined) << "“version”";
        QTest::newRow("bad version") << with("version", "2.1-beta") << "not a version";
        QTest::newRow("version as number") << with("version", 2.1) << "“version”";
        QTest::newRow("fractional build") << with("build", 4.5) << "“build”";
        QTest::newRow("negative build") << with("build", -1) << "“build”";
        QTest::newRow("bad date") << with("date", "yesterday") << "“date”";
        QTest::newRow("no notes at all")
            << with("notes", QJsonValue::Undefined) << "neither “notes” nor “notesUrl”";
        QTest::newRow("release page not a web address")
            << with("releasePage", "file:///etc/passwd") << "“releasePage”";
        QTest::newRow("packages not a list") << with("packages", "deb") << "“packages”";
        QTest::newRow("package url ftp") << withPackage("url", "ftp://x/t.deb") << "“url”";
        QTest::newRow("package size zero") << withPackage("size", 0) << "“size”";
        // parseFeed passes a cap of 2^30, or 1,073,741,824 bytes, and 2e9 exceeds it.
        QTest::newRow("package size over the cap") << withPackage("size", 2e9) << "“size”";
        QTest::newRow("package size text") << withPackage("size", "7") << "“size”";
        QTest::newRow("short hash") << withPackage("sha256", "abc") << "sha256";
        // Has the full 64 characters, so the length check cannot be what rejects it.
        QTest::newRow("hash not hex") << withPackage("sha256", QString(64, u'g')) << "sha256";
    }
    void parseFeed() {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        const auto parsed = ReleaseFeed::parse(json, "dev.tidbin.Tidbin", qint64(1) << 30);
        if (error.isEmpty()) {
            // parse returns either a feed or a reason. Fetching a pointer lets an unexpected
            // reason be printed, and the conditional avoids dereferencing null when there is none.
            const QString* reason = std::get_if<QString>(&parsed);
            QVERIFY2(!reason, reason ? qPrintable(*reason) : "");
            return;
        }
        QVERIFY(std::holds_alternative<QString>(parsed));
        const QString reason = std::get<QString>(parsed);
        QVERIFY2(reason.contains(error), qPrintable(reason));
        // Each reason must end as a sentence, whatever fragment the row looks for.
        QVERIFY(reason.endsWith(u'.'));
    }

    void parsedFeedKeepsItsFields() {
        const QByteArray contents = "package bytes";
        // Both packages have the same contents, so only the address and architecture tell them
        // apart. The wanted amd64 entry comes second, which catches a lookup that just returns the
        // first.
        QJsonObject object =
            feedObject("2.1.0", {packageEntry(QUrl("https://u.example/a.deb"), contents, "arm64"),
                                 packageEntry(QUrl("https://u.example/b.deb"), contents, "amd64")});
        // Puts the second package's digest in upper case, so the comparison below proves that
        // parsing normalises it.
        object["packages"] = [&] {
            QJsonArray packages = object["packages"].toArray();
            QJsonObject upper = packages[1].toObject();
            upper["sha256"] = upper["sha256"].toString().toUpper();
            packages[1] = upper;
            return packages;
        }();
        const auto parsed = ReleaseFeed::parse(json(object), "dev.tidbin.Tidbin", 1 << 20);
        // std::get throws if parsing failed. The reference points into parsed, which must outlive
        // it.
        const ReleaseFeed& feed = std::get<ReleaseFeed>(parsed);
        QCOMPARE(feed.version, "2.1.0");
        QCOMPARE(feed.build, 42);
        QCOMPARE(feed.date, QDate(2026, 12, 1));
        QCOMPARE(feed.notes, "Faster scans.\nFewer surprises.");
        QCOMPARE(feed.releasePage, QUrl("https://tidbin.dev/releases/2.1.0"));
        const ReleasePackage* package = feed.package("deb", "amd64");
        QVERIFY(package);
        QCOMPARE(package->url, QUrl("https://u.example/b.deb"));
        QCOMPARE(package->size, contents.size());
        QCOMPARE(package->sha256, Sha256::of(contents)); // lowercased
        // Format and architecture must both match; otherwise the lookup gives null.
        QVERIFY(!feed.package("deb", "riscv64"));
        QVERIFY(!feed.package("rpm", "amd64"));
    }

    void verifySignature() {
        const KeyPair keys = KeyPair::generate();
        const KeyPair other = KeyPair::generate();
        const QByteArray feed = json(feedObject("2.1"));
        const QByteArray signature = keys.sign(feed);

        QVERIFY(Signature::verify(feed, signature, keys.publicKey));
        // Trailing whitespace around the signature text is tolerated, but one extra space in the
        // feed is not: the signature covers the exact bytes received.
        QVERIFY(Signature::verify(feed, signature.trimmed() + "\r\n  ", keys.publicKey));
        QVERIFY(!Signature::verify(feed + " ", signature, keys.publicKey));
        QByteArray altered = feed;
        // Changes the first "2.1" to "3.1", keeping the length the same.
        altered[altered.indexOf("2.1")] = '3';
        QVERIFY(!Signature::verify(altered, signature, keys.publicKey));
        // A wrong key and a wrong signer are tried separately. The malformed inputs after them
        // must return false too; 40 base64 characters, for example, carry only 30 bytes.
        QVERIFY(!Signature::verify(feed, signature, other.publicKey));
        QVERIFY(!Signature::verify(feed, other.sign(feed), keys.publicKey));
        QVERIFY(!Signature::verify(feed, "", keys.publicKey));
        QVERIFY(!Signature::verify(feed, "not base64 at all!", keys.publicKey));
        QVERIFY(!Signature::verify(feed, signature.left(40), keys.publicKey));
        QVERIFY(!Signature::verify(feed, signature, keys.publicKey.left(31)));
        QVERIFY(!Signature::verify(feed, signature, {}));
    }

    void decodePublicKey() {
        const KeyPair keys = KeyPair::generate();
        QCOMPARE(Signature::decodePublicKey(keys.publicKey.toBase64()), keys.publicKey);
        QCOMPARE(Signature::decodePublicKey(keys.publicKey.toBase64() + "\n"), keys.publicKey);
        // Failure is reported as an empty key, which verify refuses, as tested above. Valid base64
        // is not enough: an encoded secret key is rejected as well.
        QVERIFY(Signature::decodePublicKey("").isEmpty());
        QVERIFY(Signature::decodePublicKey(keys.secretKey.toBase64()).isEmpty());
        QVERIFY(Signature::decodePublicKey("!!!!").isEmpty());
    }

    void sha256KnownAnswers() {
        // These published digests anchor the hash itself, since other tests use Sha256::of to
        // compute their expected values.
        QCOMPARE(Sha256::of(""),
                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QCOMPARE(Sha256::of("abc"),
                 "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // Adding one byte and then two must give the same digest as hashing all three at once.
        Sha256 pieces;
        pieces.add("a", 1);
        pieces.add("bc", 2);
        QCOMPARE(pieces.finish(), Sha256::of("abc"));
    }
};

QTEST_GUILESS_MAIN(ReleaseFeedTest)
#include "ReleaseFeedTest.moc"
