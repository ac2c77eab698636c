#pragma once
// The simulated programmer's journal read back: one line per run, the working folder and then
// each argument, separated by TAB, with \t \r \n \\ escaped inside a field.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

namespace tw::test {

// One run of the simulated programmer as its journal records it.
struct ToolRun {
    QString folder;
    QStringList args;
    bool operator==(const ToolRun&) const = default;
};

// Undoes the journal's escapes: \t \r \n \\ inside a field.
inline QString UnescapeJournalField(const QString& field) {
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != QLatin1Char('\\') || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar e = field.at(++i);
        if (e == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (e == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (e == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else
            out += e;
    }
    return out;
}

inline QList<ToolRun> ReadJournal(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<ToolRun> runs;
    const QString text = QString::fromUtf8(f.readAll());
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        ToolRun run;
        run.folder = UnescapeJournalField(fields.first());
        for (qsizetype i = 1; i < fields.size(); ++i)
            run.args << UnescapeJournalField(fields.at(i));
        runs << run;
    }
    return runs;
}

// The program hands the programmer a private copy of the file it checked: the same file name
// in a folder of the run's own ("tarnwick-upload-XXXXXX"), removed after the run. The runs
// with that copy's path given back as `firmware`, to compare them with the argument lists an
// upload of `firmware` has.
inline QList<ToolRun> WithFirmwareAs(QList<ToolRun> runs, const QString& firmware) {
    for (ToolRun& run : runs) {
        const qsizetype d = run.args.indexOf(QStringLiteral("-d"));
        if (d < 0 || d + 1 >= run.args.size())
            continue;
        const QFileInfo copy(run.args.at(d + 1));
        if (copy.fileName() == QFileInfo(firmware).fileName() &&
            copy.dir().dirName().startsWith(QLatin1String("tarnwick-upload-")))
            run.args[d + 1] = firmware;
    }
    return runs;
}

} // namespace tw::test

namespace QTest {
template <> inline char* toString(const tw::test::ToolRun& r) {
    return qstrdup(
        QStringLiteral("{%1 | %2}").arg(r.folder, r.args.join(QStringLiteral(" | "))).toUtf8());
}
} // namespace QTest
