/*
 * Wraps libsodium for the two checks an update needs: Ed25519 signatures over whole messages and
 * SHA-256 over data that arrives in pieces. Base64 input is decoded to an exact length before
 * libsodium gets a pointer to it, and malformed input ends as an empty array or false.
 */
#include "Signature.h"

#include <sodium.h>

namespace tidbin::update {

namespace {

// sodium_init is safe to call more than once and from any thread; it fails only when the
// system has no usable randomness, which verification does not need.
void ensureSodium() {
    // A local static is initialised once even when several threads arrive together.
    static const bool initialised = sodium_init() >= 0;
    Q_UNUSED(initialised);
}

// Trimming accepts the line break at the end of a .sig file, while a stray character inside the
// text stops the decoding. The length must match too: a 64-byte signature is 88 base64 characters.
// Empty stands for each of these failures.
QByteArray decodeExactly(const QByteArray& base64, qsizetype size) {
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size) return {};
    return decoded.decoded;
}

} // namespace

QByteArray Signature::decodePublicKey(const QByteArray& base64) {
    return decodeExactly(base64, crypto_sign_PUBLICKEYBYTES);
}

bool Signature::verify(const QByteArray& message, const QByteArray& signatureFile,
                       const QByteArray& publicKey) {
    ensureSodium();
    // libsodium receives a bare pointer and reads 32 bytes from it, so a shorter key must not get
    // that far.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    const QByteArray signature = decodeExactly(signatureFile, crypto_sign_BYTES);
    if (signature.isEmpty()) return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

// Defined here so that the header does not need sodium.h.
struct Sha256::State {
    crypto_hash_sha256_state sodium;
};

Sha256::Sha256()
    : state_(std::make_unique<State>()) {
    ensureSodium();
    crypto_hash_sha256_init(&state_->sodium);
}

// Must stay in this file: unique_ptr can delete State only where the type is complete.
Sha256::~Sha256() = default;

void Sha256::add(const char* data, qint64 size) {
    crypto_hash_sha256_update(&state_->sodium, reinterpret_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(size));
}

QString Sha256::finish() {
    // Left uninitialised because the next call fills all 32 bytes, which become 64 hex digits.
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256_final(&state_->sodium, reinterpret_cast<unsigned char*>(digest.data()));
    return QString::fromLatin1(digest.toHex());
}

QString Sha256::of(const QByteArray& data) {
    Sha256 hash;
    hash.add(data.constData(), data.size());
    return hash.finish();
}

} // namespace tidbin::update
