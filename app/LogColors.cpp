#include "LogColors.h"

#include "LogPalette.h"
#include "LogSink.h"

namespace tw {

QColor LogColor(quint32 value) {
    return QColor(Palette::RedOf(value), Palette::GreenOf(value), Palette::BlueOf(value));
}

namespace {

using LogFace::kConsolas;

bool IsMonospaceFace(const QString& name) {
    return name.compare(kConsolas, Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0;
}
} // namespace

void RegisterFontSubstitutes() {
    // fonts-liberation: Liberation Mono has the metrics of Courier New, Liberation Sans those
    // of Arial, the nearest to Tahoma; fonts-dejavu: DejaVu Sans follows Verdana's wide
    // letters, DejaVu Sans Mono stands in for Consolas.
    QFont::insertSubstitutions(
        kConsolas, {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitution(QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"));
}

QFont LogFontFor(const QString& name, int pointSize, bool bold) {
    QFont f(name, pointSize, bold ? QFont::Bold : QFont::Normal);
    if (IsMonospaceFace(name)) {
        f.setStyleHint(QFont::Monospace);
        f.setFamilies({name, QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                       QStringLiteral("monospace")});
    }
    return f;
}

QTextCharFormat LogCharFormat(const QString& name, int pointSize, bool bold, quint32 color) {
    QTextCharFormat fmt;
    fmt.setFont(LogFontFor(name, pointSize, bold), QTextCharFormat::FontPropertiesAll);
    fmt.setForeground(LogColor(color));
    return fmt;
}

} // namespace tw
