#include "LaunchFile.h"

#include <QRegularExpression>
#include <QStringList>

namespace tw::ide {

QString XmlAttributeEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\t':
            out += QLatin1String("&#9;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString LocationLine(const QString& installDir) {
    return kLocationLineStart + XmlAttributeEscaped(installDir) + kProgramName +
           QStringLiteral("\"/>");
}

QByteArray WithProgramLocation(const QByteArray& launch, const QString& installDir) {
    // Lines end at CR LF, LF or CR; a break at the very end starts no line of its own.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = QString::fromUtf8(launch).split(lineBreak);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.contains(kLocationLineStart)) {
            line = LocationLine(installDir);
            QByteArray out;
            for (const QString& l : std::as_const(lines))
                out += l.toUtf8() + "\r\n";
            return out;
        }
    }
    return launch;
}

} // namespace tw::ide
