#pragma once
// The log as the non-window logic sees it: fragments with their own font and colour,
// plus the line operations used to redraw the last line in place.
//
// Lines are the pieces of the text between line breaks; a line break at the very end of
// the text does not start a line of its own, so an empty log has no lines and "a\n" has
// one line, "a".

#include <QString>
#include <QtGlobal>

namespace tw {

// The face of the log's lines: requested by this name everywhere, substituted where the
// system lacks it.
namespace LogFace {
inline const QString kConsolas = QStringLiteral("Consolas");
}

struct LogFont {
    QString name = LogFace::kConsolas;
    int size = 10;
    bool bold = false;
    quint32 color = 0; // 24-bit, red in the low byte
};

class ILogSink {
public:
    virtual ~ILogSink() = default;

    // Appends a fragment at the end of the log. "\r\n", "\r" and "\n" start new lines;
    // no line break is added.
    virtual void WriteLog(const QString& text, const QString& fontName, int size, bool bold,
                          quint32 color) = 0;
    void WriteLog(const QString& text, const LogFont& f) {
        WriteLog(text, f.name, f.size, f.bold, f.color);
    }

    // Adds a new last line holding `text`, followed by a line break (a line break is put
    // in front first when the log does not already end with one).
    virtual void AppendLine(const QString& text) = 0;
    virtual int LineCount() const = 0;
    // Text of the last line; empty when the log has no lines.
    virtual QString LastLine() const = 0;
    // Deletes the last line together with the line break that ends it, if any.
    virtual void RemoveLastLine() = 0;
    // Sets the text of the last line in place, in the given font.
    virtual void ReplaceLastLine(const QString& text, const LogFont& font) = 0;
    virtual void SuspendRedraw() = 0;
    virtual void ResumeRedraw() = 0;
    virtual void Clear() = 0;
};

} // namespace tw
