/*
 * Builds signed release feeds in memory. A test makes entries with packageEntry, puts them into
 * feedObject, turns the object into bytes with json and hands those same bytes to KeyPair::sign.
 * The signature covers exact bytes, so a change to the object means serialising and signing again.
 */
#pragma once

// Releases as the tests publish them: a key pair of their own, feeds signed with it, and
// packages with their sizes and hashes.

#include "app/system/update/Signature.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <sodium.h>

namespace tidbin::test {

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;

    static KeyPair generate() {
        // sodium_init returns 1 when the library is already running, so only a negative result is
        // a failure and several pairs can be made in one process.
        if (sodium_init() < 0) qFatal("libsodium did not start");
        KeyPair pair{QByteArray(crypto_sign_PUBLICKEYBYTES, 0),
                     QByteArray(crypto_sign_SECRETKEYBYTES, 0)};
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                            reinterpret_cast<unsigned char*>(pair.secretKey.data()));
        return pair;
    }

    // The text of a .sig file for `message`.
    QByteArray sign(const QByteArray& message) const {
        // libsodium writes 64 bytes straight into this buffer, so it must have its full size
        // beforehand. In base64 they become 88 characters, 89 with the newline.
        QByteArray signature(crypto_sign_BYTES, 0);
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature.toBase64() + '\n';
    }
};

inline QJsonObject packageEntry(const QUrl& url, const QByteArray& contents,
                                const QString& architecture = QStringLiteral("amd64")) {
    return {{"format", "deb"},
            {"architecture", architecture},
            {"url", url.toString()},
            {"size", double(contents.size())},
            {"sha256", update::Sha256::of(contents)}};
}

inline QJsonObject feedObject(const QString& version, const QJsonArray& packages = {}) {
    return {{"format", 1},
            {"id", "dev.tidbin.Tidbin"},
            {"version", version},
            {"build", 42},
            {"date", "2026-12-01"},
            {"notes", "Faster scans.\nFewer surprises."},
            {"releasePage", "https://tidbin.dev/releases/" + version},
            {"packages", packages}};
}

inline QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace tidbin::test
