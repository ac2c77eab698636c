// The update control file, which decides what executable the updater fetches and installs.
// The input is a control file; a signature whose value is "@" ("signature-v2=@",
// "signature=@") is replaced by a valid signature over the fields as the plain reader below
// reads them, with a key made at start, so that the fuzzer reaches verified files. Checked
// besides "no crash":
// - the verdict (verified, malformed, unsigned, malformed or bad signature) is the plain
//   reader's, and a verified file's fields are the plain reader's;
// - a malformed file's reason names the line at fault (no name, a name repeated) or the field;
// - every field the program believes is signed: a verified file with any one of them changed
//   is no longer verified;
// - the blocks allocated while reading stay within a multiple of the file's size (the size
//   a file announces is never allocated).
#include "AllocationMeter.h"
#include "ControlFile.h"
#include "FuzzInput.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QTime>

namespace {

using tw::ControlFileStatus;
using tw::fuzz::Fail;

struct Keys {
    QByteArray publicKey, secretKey;
};

const Keys& TestKeys() {
    static const Keys keys = [] {
        Keys k;
        if (!tw::NewUpdateKeyPair(&k.publicKey, &k.secretKey))
            Fail("no key pair");
        return k;
    }();
    return keys;
}

const QByteArray kSignature = "signature-v2";
const QByteArray kSignatureOld = "signature";
const QByteArray kPlaceholder = "@";

struct Verdict {
    ControlFileStatus status = ControlFileStatus::Malformed;
    int line = 0;       // a line at fault, 1 on
    QByteArray field;   // a field at fault
    bool lacks = false; // the field is missing
    tw::UpdateInfo info;
    QHash<QByteArray, QByteArray> values;
};

bool Matches(const QRegularExpression& pattern, const QString& text) {
    return pattern.match(text).hasMatch();
}

// A number of 1 to `digits` decimal digits; -1 otherwise.
qint64 Number(const QByteArray& text, int digits) {
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    return text.size() <= digits && Matches(number, QString::fromLatin1(text)) ? text.toLongLong()
                                                                               : -1;
}

// The file's fields as the format describes them, up to the signature.
Verdict ReferenceFields(const QByteArray& bytes) {
    Verdict v;
    if (bytes.size() > tw::kMaxControlFileSize)
        return v;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int n = 1; n <= lines.size(); ++n) {
        QByteArray line = lines[n - 1];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 1 || v.values.contains(line.left(eq))) {
            v.line = n;
            return v;
        }
        v.values.insert(line.left(eq), line.mid(eq + 1));
    }
    const auto fault = [&v](const QByteArray& field, bool lacks) {
        v.field = field;
        v.lacks = lacks;
        return v;
    };
    for (const char* field : {"version", "url", "size", "sha256"})
        if (!v.values.contains(field))
            return fault(field, true);
    tw::UpdateInfo& info = v.info;
    info.version = QString::fromUtf8(v.values["version"]);
    static const QRegularExpression version(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    if (!Matches(version, info.version))
        return fault("version", false);
    info.url = QUrl(QString::fromUtf8(v.values["url"]), QUrl::StrictMode);
    if (!info.url.isValid() || info.url.scheme().isEmpty() || info.url.host().isEmpty())
        return fault("url", false);
    info.size = Number(v.values["size"], 12);
    if (info.size < 1 || info.size > tw::kMaxUpdateSize)
        return fault("size", false);
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!Matches(sha256, QString::fromLatin1(v.values["sha256"])))
        return fault("sha256", false);
    info.sha256 = QByteArray::fromHex(v.values["sha256"]);
    if (!v.values.contains(kSignature)) {
        info.format = tw::ControlFormat::Old;
        v.status = ControlFileStatus::NoSignature;
        return v;
    }
    info.format = tw::ControlFormat::Current;
    for (const char* field : {"serial", "expires"})
        if (!v.values.contains(field))
            return fault(field, true);
    info.serial = Number(v.values["serial"], 18);
    if (info.serial < 1)
        return fault("serial", false);
    const QString expires = QString::fromLatin1(v.values["expires"]);
    static const QRegularExpression time(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    if (!Matches(time, expires))
        return fault("expires", false);
    const QDate date(expires.mid(0, 4).toInt(), expires.mid(5, 2).toInt(),
                     expires.mid(8, 2).toInt());
    const QTime clock(expires.mid(11, 2).toInt(), expires.mid(14, 2).toInt(),
                      expires.mid(17, 2).toInt());
    if (!date.isValid() || !clock.isValid())
        return fault("expires", false);
    info.expires = QDateTime(date, clock, Qt::UTC);
    v.status = ControlFileStatus::NoSignature;
    return v;
}

// The signature lines of a file the program writes for `info`, by name.
QHash<QByteArray, QByteArray> Signatures(const tw::UpdateInfo& info) {
    QHash<QByteArray, QByteArray> out;
    for (const QByteArray& line : tw::WriteControlFile(info, TestKeys().secretKey).split('\n')) {
        for (const QByteArray& name : {kSignature, kSignatureOld})
            if (line.startsWith(name + '='))
                out.insert(name, line.mid(name.size() + 1));
    }
    return out;
}

// The file with every "@" signature replaced by the valid one (when the fields can be signed).
QByteArray WithSignatures(const QByteArray& bytes, const Verdict& fields) {
    if (fields.status != ControlFileStatus::NoSignature)
        return bytes;
    const QHash<QByteArray, QByteArray> valid = Signatures(fields.info);
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        const bool cr = line.endsWith('\r');
        for (const QByteArray& name : {kSignature, kSignatureOld})
            if (line.chopped(cr ? 1 : 0) == name + '=' + kPlaceholder && valid.contains(name))
                line = name + '=' + valid[name] + (cr ? "\r" : "");
    }
    return lines.join('\n');
}

// The verdict on a whole file: its fields, then the signature of its format, which is valid
// when it is the one the key gives for those fields (Ed25519 signatures are deterministic).
Verdict Reference(const QByteArray& bytes) {
    Verdict v = ReferenceFields(bytes);
    if (v.status != ControlFileStatus::NoSignature)
        return v;
    const QByteArray name =
        v.info.format == tw::ControlFormat::Current ? kSignature : kSignatureOld;
    if (!v.values.contains(name))
        return v;
    // Base64 as Qt decodes it, strictly.
    const auto signature = QByteArray::fromBase64Encoding(
        v.values[name], QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != tw::kUpdateSignatureSize)
        v.status = ControlFileStatus::MalformedSignature;
    else if (signature.decoded != QByteArray::fromBase64(Signatures(v.info).value(name)))
        v.status = ControlFileStatus::BadSignature;
    else
        v.status = ControlFileStatus::Verified;
    return v;
}

// How a malformed file's reason names each field.
QString FieldWords(const QByteArray& field, bool lacks) {
    if (lacks)
        return QLatin1Char('"') + QString::fromLatin1(field) + QLatin1Char('"');
    static const QHash<QByteArray, QString> words = {
        {"version", "version"}, {"url", "download address"}, {"size", "size"},
        {"sha256", "SHA-256"},  {"serial", "serial number"}, {"expires", "expiry time"}};
    return words.value(field);
}

void CheckFields(const tw::UpdateInfo& got, const tw::UpdateInfo& want) {
    if (got.version != want.version || got.url != want.url || got.size != want.size ||
        got.sha256 != want.sha256 || got.format != want.format || got.serial != want.serial ||
        got.expires != want.expires)
        Fail("a verified file's fields are not the plain reader's",
             QString::fromUtf8(tw::SignedFields(got) + "/ " + tw::SignedFields(want)));
}

// `value` changed in its last digit (another digit), or with a character more for the address.
QByteArray Changed(const QByteArray& name, QByteArray value) {
    if (name == "url")
        return value + 'x';
    for (qsizetype i = value.size() - 1; i >= 0; --i) {
        const char c = value[i];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            value[i] = c == '9' ? '8' : c == 'f' ? 'e' : c == 'F' ? 'E' : char(c + 1);
            return value;
        }
    }
    return value + '0';
}

// A verified file with one signed field changed: no longer verified.
void CheckEveryFieldSigned(const QByteArray& bytes, const tw::UpdateInfo& info) {
    QList<QByteArray> fields = {"version", "url", "size", "sha256"};
    if (info.format == tw::ControlFormat::Current)
        fields << "serial"
               << "expires";
    for (const QByteArray& field : fields) {
        QList<QByteArray> lines = bytes.split('\n');
        for (QByteArray& line : lines)
            if (line.startsWith(field + '=')) {
                const bool cr = line.endsWith('\r');
                line = field + '=' +
                       Changed(field, line.mid(field.size() + 1).chopped(cr ? 1 : 0)) +
                       (cr ? "\r" : "");
            }
        const tw::ControlFileCheck check =
            tw::ReadControlFile(lines.join('\n'), TestKeys().publicKey);
        if (check.status == ControlFileStatus::Verified)
            Fail("verified with a changed field:", QString::fromLatin1(field));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray file = WithSignatures(input, ReferenceFields(input));
    const Verdict want = Reference(file);

    tw::ControlFileCheck check;
    {
        const tw::fuzz::AllocationMeter meter;
        check = tw::ReadControlFile(file, TestKeys().publicKey);
        tw::fuzz::CheckAllocations(meter.Read(), size_t(file.size()), 64, 256 * 1024,
                                   "reading the control file");
    }
    if (check.status != want.status)
        Fail("the verdict is not the plain reader's:",
             QStringLiteral("%1 (%2), the plain reader says %3")
                 .arg(int(check.status))
                 .arg(check.reason)
                 .arg(int(want.status)));
    if (check.status == ControlFileStatus::Verified) {
        if (!check.reason.isEmpty())
            Fail("a verified file has a reason");
        CheckFields(check.info, want.info);
        CheckEveryFieldSigned(file, check.info);
    } else if (check.reason.isEmpty()) {
        Fail("a refusal without a reason");
    }
    if (want.line > 0 && !check.reason.contains(QStringLiteral("line %1 ").arg(want.line)))
        Fail("the reason does not name the line:",
             QStringLiteral("%1, not line %2").arg(check.reason).arg(want.line));
    if (!want.field.isEmpty() && !check.reason.contains(FieldWords(want.field, want.lacks)))
        Fail("the reason does not name the field:",
             check.reason + QStringLiteral(", not ") + QString::fromLatin1(want.field));
    return 0;
}
