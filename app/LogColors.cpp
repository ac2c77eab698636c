#include "LogColors.h"

#include "LogPalette.h"
#include "LogSink.h"
#include "platform/FontAlias.h"

#include <QFontDatabase>

#include <algorithm>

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

// The Windows faces the program asks for that are missing here and now name an installed
// stand-in directly (set once at start, on the GUI thread).
QStringList& AliasedFaces() {
    static QStringList faces;
    return faces;
}

bool IsAliased(const QString& name) {
    return AliasedFaces().contains(name, Qt::CaseInsensitive);
}

struct StandIns {
    QString face;
    QStringList fonts; // nearest first
};
} // namespace

void RegisterFontSubstitutes() {
    // fonts-liberation: Liberation Mono has the metrics of Courier New, Liberation Sans those
    // of Arial, the nearest to Tahoma; fonts-dejavu: DejaVu Sans follows Verdana's wide
    // letters, DejaVu Sans Mono stands in for Consolas.
    const StandIns table[] = {
        {kConsolas, {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")}},
        {QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono")}},
        {QStringLiteral("Tahoma"),
         {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans")}},
    };
    const QStringList installed = QFontDatabase::families();
    for (const StandIns& s : table) {
        if (installed.contains(s.face, Qt::CaseInsensitive))
            continue; // the real face is there
        // The first installed stand-in answers to the face's name, so that a request for it
        // finds that font at once instead of searching the font configuration first.
        const auto font = std::find_if(s.fonts.begin(), s.fonts.end(), [&](const QString& f) {
            return installed.contains(f, Qt::CaseInsensitive);
        });
        if (font == s.fonts.end()) {
            QFont::insertSubstitutions(s.face, s.fonts); // none installed: Qt's fallback
            continue;
        }
        platform::AliasFontFamily(s.face, *font);
        if (!IsAliased(s.face))
            AliasedFaces().append(s.face);
    }
}

QFont LogFontFor(const QString& name, int pointSize, bool bold) {
    QFont f(name, pointSize, bold ? QFont::Bold : QFont::Normal);
    if (IsMonospaceFace(name)) {
        f.setStyleHint(QFont::Monospace);
        // A face that answers through its stand-in needs no list: a longer one would make
        // every new size build its fallback list at once.
        if (!IsAliased(name))
            f.setFamilies({name, QStringLiteral("DejaVu Sans Mono"),
                           QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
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
