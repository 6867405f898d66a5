// tidbin-release: makes the signing key and the signed release feed the update framework
// reads. See the README's "Releasing" section.
//
//   tidbin-release keygen KEYFILE
//   tidbin-release feed --key KEYFILE --version 2.1.0 --build 42 --base-url URL
//                       --release-page URL (--notes FILE | --notes-url URL) [--date DATE]
//                       [--architecture ARCH] [--out DIR] PACKAGE...
//   tidbin-release verify --public-key BASE64 FEED

#include "app/system/update/ReleaseFeed.h"
#include "app/system/update/Signature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdio>
#include <sodium.h>
#include <sys/stat.h>

using namespace tidbin::update;

namespace {

// Written into new feeds and also passed to the parser by both feed and verify, so the three uses
// have to stay the same.
const QString applicationId = QStringLiteral("dev.tidbin.Tidbin");

// Returns the exit status, so a command can stop with "return fail(...)" and main passes the 1 on.
// Messages go to stderr because stdout carries results, such as the public key from keygen.
int fail(const QString& message) {
    std::fprintf(stderr, "tidbin-release: %s\n", qPrintable(message));
    return 1;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// A libsodium Ed25519 secret key is 64 bytes, a 32-byte seed followed by the public key, so the
// public half is simply copied out. The input must have its full length; readSecretKey guarantees
// that for feed.
QByteArray publicKeyOf(const QByteArray& secretKey) {
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, 0);
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(publicKey.data()),
                                 bytes(secretKey));
    return publicKey;
}

int keygen(const QStringList& args) {
    if (args.size() != 1) return fail(QStringLiteral("usage: tidbin-release keygen KEYFILE"));
    const QByteArray path = QFile::encodeName(args[0]);
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, 0);
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, 0);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                        reinterpret_cast<unsigned char*>(secretKey.data()));
    // Created new, readable by its owner only; an existing key is never overwritten.
    const mode_t old = ::umask(077);
    QFile file(args[0]);
    // NewOnly makes the existence check and the creation one step, so no file can appear in
    // between and be overwritten.
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    ::umask(old);
    if (!opened) return fail(QStringLiteral("%1: %2").arg(args[0], file.errorString()));
    file.write(secretKey.toBase64() + '\n');
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    // QFile buffers what is written, so an error such as a full disk may first show up here. The
    // public key is printed only after the flush succeeds.
    if (!file.flush()) return fail(file.errorString());
    std::printf("%s\n", publicKey.toBase64().constData());
    return 0;
}

// The secret key in `path`, or empty.
QByteArray readSecretKey(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // By default Qt skips characters that are not base64; this option refuses them instead. The
    // newline that keygen adds would then count as an error, hence the trimming.
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll().trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // libsodium takes no length for the key and reads 64 bytes regardless, so a shorter one must
    // not get through. A 32-byte public key given by mistake is refused here.
    if (!decoded || decoded.decoded.size() != crypto_sign_SECRETKEYBYTES) return {};
    return decoded.decoded;
}

// QSaveFile writes to a temporary file and puts it in place only on commit. If opening or writing
// fails, commit is not reached and a file already at the path stays as it was.
bool writeFile(const QString& path, const QByteArray& contents) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() &&
           file.commit();
}

// Works in a fixed order: read the key, build the JSON, parse it, sign it, check the signature,
// and only then write. A refusal before the last step leaves the output folder untouched.
int feed(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOptions({
        {"key", "Secret key file (from keygen).", "file"},
        {"version", "Release version, e.g. 2.1.0.", "version"},
        {"build", "Build number.", "number"},
        {"date", "Release date (default today).", "yyyy-mm-dd"},
        {"notes", "Release notes, plain text.", "file"},
        {"notes-url", "Link to the release notes.", "url"},
        {"release-page", "Page where people download the release by hand.", "url"},
        {"base-url", "Where the packages will be served; each file's name is appended.", "url"},
        {"architecture", "Architecture of packages whose name does not say it.", "arch"},
        {"out", "Folder for feed.json and feed.json.sig (default .).", "dir"},
    });
    parser.addPositionalArgument("package", "Package files (.deb).", "PACKAGE...");
    if (!parser.parse(arguments)) return fail(parser.errorText());
    // Only presence is checked here. A value such as version 2.1-beta passes and is refused later,
    // when the finished JSON is parsed.
    for (const char* required : {"key", "version", "build", "release-page", "base-url"})
        if (!parser.isSet(QLatin1String(required)))
            return fail(QStringLiteral("--%1 is required").arg(QLatin1String(required)));

    const QByteArray secretKey = readSecretKey(parser.value("key"));
    if (secretKey.isEmpty())
        return fail(QStringLiteral("%1 is not a key made by keygen").arg(parser.value("key")));

    QJsonObject object{{"format", ReleaseFeed::currentFormat},
                       {"id", applicationId},
                       {"version", parser.value("version")},
                       {"build", parser.value("build").toLongLong()},
                       {"date", parser.isSet("date") ? parser.value("date")
                                                     : QDate::currentDate().toString(Qt::ISODate)},
                       {"releasePage", parser.value("release-page")}};
    if (parser.isSet("notes")) {
        QFile notes(parser.value("notes"));
        if (!notes.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(notes.fileName(), notes.errorString()));
        object["notes"] = QString::fromUtf8(notes.readAll()).trimmed();
    }
    if (parser.isSet("notes-url")) object["notesUrl"] = parser.value("notes-url");

    QString baseUrl = parser.value("base-url");
    if (!baseUrl.endsWith(u'/')) baseUrl += u'/';
    // Takes the part between the last underscore and .deb: tidbin_2.1.0_amd64.deb gives amd64.
    // tidbin_2.1.0.deb does not match, because a dot cannot be part of the capture.
    static const QRegularExpression debArch(QStringLiteral("_([a-z0-9]+)\\.deb$"));
    QJsonArray packages;
    for (const QString& path : parser.positionalArguments()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
        Sha256 hash;
        qint64 size = 0;
        // Hashes in pieces of up to 1 MiB, so a large package is never held in memory whole. The
        // size is summed from the same pieces and therefore describes exactly the bytes that were
        // hashed.
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 20);
            hash.add(chunk.constData(), chunk.size());
            size += chunk.size();
        }
        const QString name = QFileInfo(path).fileName();
        const QString format = QFileInfo(path).suffix();
        const auto match = debArch.match(name);
        const QString architecture =
            match.hasMatch() ? match.captured(1) : parser.value("architecture");
        // An architecture in the file name wins over the option, so this is reached only when the
        // name has none and the option is absent or empty.
        if (architecture.isEmpty())
            return fail(QStringLiteral("%1: give its architecture with --architecture").arg(name));
        // The name is percent-encoded because it becomes part of a URL; a space turns into %20.
        // The size is a double, which is exact for whole numbers up to 2^53.
        packages.append(
            QJsonObject{{"format", format},
                        {"architecture", architecture},
                        {"url", baseUrl + QString::fromLatin1(QUrl::toPercentEncoding(name))},
                        {"size", double(size)},
                        {"sha256", hash.finish()}});
    }
    object["packages"] = packages;

    // These bytes are parsed, signed and written as they are. Serialising the object again after
    // signing could change them and break the signature.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // What is written must be what the application accepts.
    const auto parsed = ReleaseFeed::parse(json, applicationId, qint64(1) << 40);
    // The parser returns either a feed or a text saying why it refused, and that text becomes the
    // error message.
    if (const QString* reason = std::get_if<QString>(&parsed)) return fail(*reason);

    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(json),
                         static_cast<unsigned long long>(json.size()), bytes(secretKey));
    const QByteArray signatureFile = signature.toBase64() + '\n';
    // Catches a key file that has the right length but whose two halves do not belong together:
    // such a key still produces a signature, but not one its public half accepts.
    if (!Signature::verify(json, signatureFile, publicKeyOf(secretKey)))
        return fail(QStringLiteral("the signature does not verify"));

    // QDir does not create the folder; if it is missing, the first write fails.
    const QDir out(parser.isSet("out") ? parser.value("out") : QStringLiteral("."));
    if (!writeFile(out.filePath("feed.json"), json) ||
        !writeFile(out.filePath("feed.json.sig"), signatureFile))
        return fail(QStringLiteral("could not write into %1").arg(out.path()));
    std::printf("%s\n%s\npublic key %s\n", qPrintable(out.filePath("feed.json")),
                qPrintable(out.filePath("feed.json.sig")),
                publicKeyOf(secretKey).toBase64().constData());
    return 0;
}

// Checks the signature over the raw bytes before parsing them, then applies the same parser as
// feed, so a correctly signed file with unacceptable content still fails.
int verify(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption({"public-key", "The public key (base64).", "key"});
    parser.addPositionalArgument("feed", "feed.json; its signature is feed.json.sig.");
    if (!parser.parse(arguments) || parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("usage: tidbin-release verify --public-key KEY FEED"));
    const QString path = parser.positionalArguments()[0];
    QFile feedFile(path), signatureFile(path + QLatin1String(".sig"));
    if (!feedFile.open(QIODevice::ReadOnly) || !signatureFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 or its .sig cannot be read").arg(path));
    const QByteArray json = feedFile.readAll();
    if (!Signature::verify(json, signatureFile.readAll(),
                           Signature::decodePublicKey(parser.value("public-key").toLatin1())))
        return fail(QStringLiteral("the signature does not verify with this key"));
    const auto parsed = ReleaseFeed::parse(json, applicationId, qint64(1) << 40);
    if (const QString* reason = std::get_if<QString>(&parsed)) return fail(*reason);
    // std::get cannot throw here, since the error alternative has already returned.
    std::printf("good: %s %s\n", qPrintable(std::get<ReleaseFeed>(parsed).version),
                qPrintable(path));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Has to run before any command, as they all rely on libsodium. A result of 1 only means it
    // was already started.
    if (sodium_init() < 0) return fail(QStringLiteral("libsodium could not start"));
    QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("keygen")) return keygen(args.mid(2));
    // With "tidbin-release feed --key K" the list becomes "tidbin-release --key K". Left in, the
    // command word would be taken for a positional argument, a package for feed or a second file
    // for verify. keygen uses no parser and gets just the arguments after its name.
    args.removeAt(1); // the parsers expect the program name first
    if (command == QLatin1String("feed")) return feed(args);
    if (command == QLatin1String("verify")) return verify(args);
    return fail(QStringLiteral("usage: tidbin-release keygen|feed|verify …"));
}
