#include "LogColors.h"

#include "LogPalette.h"
#include "LogSink.h"

namespace tw {

QColor LogColor(quint32 value) {
    return QColor(Palette::RedOf(value), Palette::GreenOf(value), Palette::BlueOf(value));
}

namespace {
bool IsMonospaceFace(const QString& name) {
    return name.compare(kConsolas, Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0;
}
} // namespace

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
