#pragma once
// The update server's control file: which version is offered, where its executable is, how
// large it is, its SHA-256, and an Ed25519 signature over those four fields. A file is used
// only when the signature verifies against the program's public key.
//
//   # Tarnwick update
//   version=1.0.0.19
//   url=https://updates.example.org/download/Tarnwick-1.0.0.19
//   size=2345678
//   sha256=<64 hexadecimal digits>
//   signature=<base64 of the 64-byte detached signature>
//
// One "name=value" per line (UTF-8, LF or CRLF); blank lines and lines starting with "#"
// are skipped, other names are ignored; every field above is required exactly once.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tw {

inline constexpr qint64 kMaxControlFileSize = 64 * 1024;
// The download is held in memory until it is verified and written out.
inline constexpr qint64 kMaxUpdateSize = 256LL * 1024 * 1024;
inline constexpr int kUpdatePublicKeySize = 32;
inline constexpr int kUpdateSecretKeySize = 64;
inline constexpr int kUpdateSignatureSize = 64;

struct UpdateInfo {
    QString version;   // dotted numbers
    QUrl url;          // the new executable
    qint64 size = 0;   // its exact size in bytes
    QByteArray sha256; // its SHA-256, 32 bytes
};

enum class ControlFileStatus {
    Verified,
    Malformed, // a field missing, repeated or out of form
    NoSignature,
    MalformedSignature, // not base64 or not 64 bytes
    BadSignature,       // does not verify against the key
};

struct ControlFileCheck {
    ControlFileStatus status = ControlFileStatus::Malformed;
    QString reason; // empty when verified
    UpdateInfo info;
};

// The bytes the signature covers: a fixed first line, then the four fields in a fixed order.
QByteArray SignedFields(const UpdateInfo& info);

// Reads and verifies a control file against a 32-byte Ed25519 public key.
ControlFileCheck ReadControlFile(const QByteArray& bytes, const QByteArray& publicKey);

// A control file for `info`, signed with a 64-byte Ed25519 secret key; empty when the key
// is not usable. For the release tool and the tests.
QByteArray WriteControlFile(const UpdateInfo& info, const QByteArray& secretKey);
// The same with any signature text (tests write broken ones).
QByteArray WriteControlFile(const UpdateInfo& info, const QByteArray& signatureLine,
                            bool withSignature);

// A fresh Ed25519 key pair (public 32 bytes, secret 64 bytes); false when the library
// cannot start.
bool NewUpdateKeyPair(QByteArray* publicKey, QByteArray* secretKey);

// The public key built into the program (hex in the build's configuration).
QByteArray BuiltInUpdatePublicKey();

} // namespace tw
