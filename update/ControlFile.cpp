#include "ControlFile.h"

#include "UpdateVersion.h"

#include <QHash>
#include <QList>
#include <sodium.h>

#ifndef TARNWICK_UPDATE_PUBLIC_KEY
#define TARNWICK_UPDATE_PUBLIC_KEY ""
#endif

namespace tw {

namespace {

const QByteArray kFirstLine = QByteArrayLiteral("Tarnwick update control file v1\n");
const QList<QByteArray> kFields = {"version", "url", "size", "sha256"};

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool IsHex(const QByteArray& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

ControlFileCheck Fail(ControlFileStatus status, const QString& reason) {
    ControlFileCheck check;
    check.status = status;
    check.reason = reason;
    return check;
}

} // namespace

QByteArray SignedFields(const UpdateInfo& info) {
    QByteArray out = kFirstLine;
    out += "version=" + info.version.toUtf8() + '\n';
    out += "url=" + info.url.toEncoded() + '\n';
    out += "size=" + QByteArray::number(info.size) + '\n';
    out += "sha256=" + info.sha256.toHex() + '\n';
    return out;
}

ControlFileCheck ReadControlFile(const QByteArray& bytes, const QByteArray& publicKey) {
    if (bytes.size() > kMaxControlFileSize)
        return Fail(ControlFileStatus::Malformed, QStringLiteral("the control file is too large"));
    QHash<QByteArray, QByteArray> values;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            return Fail(ControlFileStatus::Malformed,
                        QStringLiteral("the control file has a line without a name"));
        const QByteArray name = line.left(eq);
        if (values.contains(name))
            return Fail(
                ControlFileStatus::Malformed,
                QStringLiteral("the control file repeats \"%1\"").arg(QString::fromUtf8(name)));
        values.insert(name, line.mid(eq + 1));
    }
    for (const QByteArray& field : kFields)
        if (!values.contains(field))
            return Fail(
                ControlFileStatus::Malformed,
                QStringLiteral("the control file lacks \"%1\"").arg(QString::fromLatin1(field)));

    UpdateInfo info;
    info.version = QString::fromUtf8(values.value("version"));
    if (!IsVersionText(info.version))
        return Fail(ControlFileStatus::Malformed,
                    QStringLiteral("the control file's version is not a version number"));
    info.url = QUrl(QString::fromUtf8(values.value("url")), QUrl::StrictMode);
    if (!info.url.isValid() || info.url.isRelative() || info.url.host().isEmpty())
        return Fail(ControlFileStatus::Malformed,
                    QStringLiteral("the control file's download address is not valid"));
    const QByteArray size = values.value("size");
    bool sizeOk = !size.isEmpty() && size.size() <= 12;
    for (char c : size)
        sizeOk = sizeOk && c >= '0' && c <= '9';
    info.size = sizeOk ? size.toLongLong() : 0;
    if (info.size <= 0 || info.size > kMaxUpdateSize)
        return Fail(ControlFileStatus::Malformed,
                    QStringLiteral("the control file's size is not acceptable"));
    const QByteArray sha = values.value("sha256");
    if (sha.size() != 64 || !IsHex(sha))
        return Fail(ControlFileStatus::Malformed,
                    QStringLiteral("the control file's SHA-256 is not 64 hexadecimal digits"));
    info.sha256 = QByteArray::fromHex(sha);

    if (!values.contains("signature"))
        return Fail(ControlFileStatus::NoSignature,
                    QStringLiteral("the control file is not signed"));
    const auto decoded = QByteArray::fromBase64Encoding(
        values.value("signature"),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kUpdateSignatureSize)
        return Fail(ControlFileStatus::MalformedSignature,
                    QStringLiteral("the control file's signature is malformed"));
    if (publicKey.size() != kUpdatePublicKeySize || !SodiumReady())
        return Fail(ControlFileStatus::BadSignature,
                    QStringLiteral("the program has no usable update key"));
    const QByteArray message = SignedFields(info);
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
            reinterpret_cast<const unsigned char*>(message.constData()), quint64(message.size()),
            reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0)
        return Fail(ControlFileStatus::BadSignature,
                    QStringLiteral("the control file's signature does not verify"));

    ControlFileCheck check;
    check.status = ControlFileStatus::Verified;
    check.info = info;
    return check;
}

QByteArray WriteControlFile(const UpdateInfo& info, const QByteArray& signatureLine,
                            bool withSignature) {
    QByteArray out = "# Tarnwick update\n";
    out += SignedFields(info).mid(kFirstLine.size());
    if (withSignature)
        out += "signature=" + signatureLine + '\n';
    return out;
}

QByteArray WriteControlFile(const UpdateInfo& info, const QByteArray& secretKey) {
    if (secretKey.size() != kUpdateSecretKeySize || !SodiumReady())
        return {};
    const QByteArray message = SignedFields(info);
    QByteArray signature(kUpdateSignatureSize, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         quint64(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return WriteControlFile(info, signature.toBase64(), true);
}

bool NewUpdateKeyPair(QByteArray* publicKey, QByteArray* secretKey) {
    if (!SodiumReady())
        return false;
    publicKey->resize(kUpdatePublicKeySize);
    secretKey->resize(kUpdateSecretKeySize);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey->data()),
                        reinterpret_cast<unsigned char*>(secretKey->data()));
    return true;
}

QByteArray BuiltInUpdatePublicKey() {
    return QByteArray::fromHex(QByteArrayLiteral(TARNWICK_UPDATE_PUBLIC_KEY));
}

} // namespace tw
