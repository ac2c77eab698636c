// The WMI query reader and LIKE matching, and the object text written for any values.
#include "FuzzInput.h"
#include "OrvWmiU.h"

#include <QRegularExpression>

namespace {

// LIKE as a regular expression: what the hand-written matcher must agree with.
bool LikeByExpression(const QString& value, const QString& pattern) {
    QString expression;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'%' && i > 0 && pattern.at(i - 1) == u'%')
            continue; // one ".*" for a run of them
        if (c == u'%')
            expression += QStringLiteral(".*");
        else if (c == u'_')
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression re(QRegularExpression::anchoredPattern(expression),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::DotMatchesEverythingOption);
    return re.match(value).hasMatch();
}

// The expression engine gives up (no match) when backtracking runs too long, which many
// separate "%" runs can cause on a long value: such patterns are not compared.
bool FewPercentRuns(const QString& pattern) {
    int runs = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i)
        if (pattern.at(i) == u'%' && (i == 0 || pattern.at(i - 1) != u'%'))
            ++runs;
    return runs <= 3;
}

bool PlainText(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).isSurrogate() || text.at(i).unicode() > 0x2FF)
            return false; // case folding of the wider repertoire differs in detail
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tw::fuzz::Pieces pieces(data, size);
    const QString query = pieces.NextText();
    const QString value = pieces.NextText();
    const QString pattern = pieces.NextText();
    tw::wql::Parse(query);
    if (tw::wql::Like(value, QStringLiteral("%")) != true)
        tw::fuzz::Fail("% does not match everything", value);
    const bool like = tw::wql::Like(value, pattern);
    if (PlainText(value) && PlainText(pattern) && FewPercentRuns(pattern) &&
        like != LikeByExpression(value, pattern))
        tw::fuzz::Fail("LIKE differs from its regular expression", value + u'|' + pattern);
    const QStringList text = tw::wql::ObjectText(QStringLiteral("Win32_PnPEntity"),
                                                 {{QStringLiteral("Caption"), value}});
    if (text.size() < 4)
        tw::fuzz::Fail("object text too short");
    return 0;
}
