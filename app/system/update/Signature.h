#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace tidbin::update {

// Ed25519 signatures and SHA-256 digests, by libsodium.
//
// Keys and signatures travel as base64 text: a public key is 32 bytes, a detached signature
// 64 bytes. A `.sig` file holds the signature's base64 and may end with white space.
namespace Signature {

// The 32-byte public key in `base64`, or empty when it is not one.
QByteArray decodePublicKey(const QByteArray& base64);

// True when `signatureFile` (the text of a .sig file) is a valid Ed25519 signature of exactly
// `message` by `publicKey` (32 raw bytes). Anything malformed is false.
bool verify(const QByteArray& message, const QByteArray& signatureFile,
            const QByteArray& publicKey);

} // namespace Signature

// SHA-256 of data given in pieces, for a download hashed while it arrives.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, qint64 size);
    // The digest as 64 lowercase hex digits. Ends the hashing; call once.
    QString finish();

    static QString of(const QByteArray& data);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tidbin::update
