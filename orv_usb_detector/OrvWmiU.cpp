#include "OrvWmiU.h"

namespace tw::wql {
namespace {

struct Token {
    enum Kind { Word, Text, Symbol, End } kind = End;
    QString text;
};

class Tokenizer {
public:
    explicit Tokenizer(const QString& source) : src(source) {}

    // Reads the next token; false on a string literal without its closing quote.
    bool Next(Token& token) {
        while (pos < src.size() && src.at(pos).isSpace())
            ++pos;
        token = Token{};
        if (pos >= src.size())
            return true;
        const QChar c = src.at(pos);
        if (c == u'"' || c == u'\'') {
            ++pos;
            while (pos < src.size() && src.at(pos) != c) {
                if (src.at(pos) == u'\\' && pos + 1 < src.size())
                    ++pos;
                token.text += src.at(pos++);
            }
            if (pos >= src.size())
                return false;
            ++pos;
            token.kind = Token::Text;
            return true;
        }
        if (c.isLetterOrNumber() || c == u'_') {
            const qsizetype start = pos;
            while (pos < src.size() && (src.at(pos).isLetterOrNumber() || src.at(pos) == u'_'))
                ++pos;
            token.kind = Token::Word;
            token.text = src.mid(start, pos - start);
            return true;
        }
        token.kind = Token::Symbol;
        token.text = c;
        ++pos;
        return true;
    }

private:
    QString src;
    qsizetype pos = 0;
};

bool IsKeyword(const Token& token, const char* keyword) {
    return token.kind == Token::Word &&
           token.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

using Disjunction = QList<QList<Condition>>; // OR of ANDs

std::optional<Disjunction> ParseOr(Tokenizer& tokens, Token& t);

// condition | "(" or-expression ")"; `t` holds the first token and afterwards the one after.
std::optional<Disjunction> ParseFactor(Tokenizer& tokens, Token& t) {
    if (t.kind == Token::Symbol && t.text == QLatin1String("(")) {
        if (!tokens.Next(t))
            return std::nullopt;
        std::optional<Disjunction> inner = ParseOr(tokens, t);
        if (!inner || t.kind != Token::Symbol || t.text != QLatin1String(")") || !tokens.Next(t))
            return std::nullopt;
        return inner;
    }
    Condition condition;
    if (t.kind != Token::Word)
        return std::nullopt;
    condition.property = t.text;
    if (!tokens.Next(t))
        return std::nullopt;
    if (IsKeyword(t, "LIKE"))
        condition.like = true;
    else if (t.kind == Token::Symbol && t.text == QLatin1String("="))
        condition.like = false;
    else
        return std::nullopt;
    if (!tokens.Next(t) || t.kind != Token::Text)
        return std::nullopt;
    condition.operand = t.text;
    if (!tokens.Next(t))
        return std::nullopt;
    return Disjunction{{condition}};
}

std::optional<Disjunction> ParseAnd(Tokenizer& tokens, Token& t) {
    std::optional<Disjunction> left = ParseFactor(tokens, t);
    while (left && IsKeyword(t, "AND")) {
        if (!tokens.Next(t))
            return std::nullopt;
        const std::optional<Disjunction> right = ParseFactor(tokens, t);
        if (!right)
            return std::nullopt;
        // (a or b) and (c or d) = a c or a d or b c or b d
        Disjunction product;
        for (const QList<Condition>& l : *left)
            for (const QList<Condition>& r : *right)
                product.append(l + r);
        left = product;
    }
    return left;
}

std::optional<Disjunction> ParseOr(Tokenizer& tokens, Token& t) {
    std::optional<Disjunction> left = ParseAnd(tokens, t);
    while (left && IsKeyword(t, "OR")) {
        if (!tokens.Next(t))
            return std::nullopt;
        const std::optional<Disjunction> right = ParseAnd(tokens, t);
        if (!right)
            return std::nullopt;
        left->append(*right);
    }
    return left;
}

} // namespace

std::optional<Select> Parse(const QString& query) {
    Tokenizer tokens(query);
    Token t;
    Select select;
    if (!tokens.Next(t) || !IsKeyword(t, "SELECT"))
        return std::nullopt;

    // Property list.
    for (;;) {
        if (!tokens.Next(t))
            return std::nullopt;
        if (t.kind == Token::Symbol && t.text == QLatin1String("*"))
            select.properties << t.text;
        else if (t.kind == Token::Word && !IsKeyword(t, "FROM"))
            select.properties << t.text;
        else
            return std::nullopt;
        if (!tokens.Next(t))
            return std::nullopt;
        if (IsKeyword(t, "FROM"))
            break;
        if (t.kind != Token::Symbol || t.text != QLatin1String(","))
            return std::nullopt;
    }
    if (select.properties.contains(QStringLiteral("*")) && select.properties.size() > 1)
        return std::nullopt;

    if (!tokens.Next(t) || t.kind != Token::Word)
        return std::nullopt;
    select.className = t.text;

    if (!tokens.Next(t))
        return std::nullopt;
    if (t.kind == Token::End)
        return select;
    if (!IsKeyword(t, "WHERE"))
        return std::nullopt;

    Token next;
    if (!tokens.Next(next))
        return std::nullopt;
    std::optional<QList<QList<Condition>>> where = ParseOr(tokens, next);
    if (!where || next.kind != Token::End)
        return std::nullopt;
    select.where = *where;
    return select;
}

std::optional<Associators> ParseAssociators(const QString& query) {
    Tokenizer tokens(query);
    Token t;
    Associators a;
    const auto symbol = [&](const char* s) {
        return tokens.Next(t) && t.kind == Token::Symbol && t.text == QLatin1String(s);
    };
    if (!tokens.Next(t) || !IsKeyword(t, "ASSOCIATORS") || !tokens.Next(t) || !IsKeyword(t, "OF"))
        return std::nullopt;
    if (!symbol("{") || !tokens.Next(t) || t.kind != Token::Word)
        return std::nullopt;
    a.className = t.text;
    if (!symbol(".") || !tokens.Next(t) || t.kind != Token::Word)
        return std::nullopt;
    a.keyProperty = t.text;
    if (!symbol("=") || !tokens.Next(t) || t.kind != Token::Text)
        return std::nullopt;
    a.keyValue = t.text;
    if (!symbol("}") || !tokens.Next(t) || !IsKeyword(t, "WHERE") || !tokens.Next(t) ||
        !IsKeyword(t, "AssocClass") || !symbol("=") || !tokens.Next(t) || t.kind != Token::Word)
        return std::nullopt;
    a.assocClass = t.text;
    if (!tokens.Next(t) || t.kind != Token::End)
        return std::nullopt;
    return a;
}

namespace {

QList<uint> CaseFolded(const QString& text) {
    QList<uint> folded = text.toUcs4();
    for (uint& c : folded)
        c = QChar::toCaseFolded(c);
    return folded;
}

} // namespace

// Matched by hand rather than through a regular expression made for each value: the port
// queries compare every port this way. On a mismatch after a "%", the "%" takes one more
// character and the rest is tried again.
bool Like(const QString& value, const QString& pattern) {
    const QList<uint> v = CaseFolded(value);
    const QList<uint> p = CaseFolded(pattern);
    qsizetype vi = 0, pi = 0;
    qsizetype starP = -1, starV = 0; // the last "%" and where its run ends so far
    while (vi < v.size()) {
        if (pi < p.size() && p[pi] == uint(u'%')) {
            starP = pi++;
            starV = vi;
        } else if (pi < p.size() && (p[pi] == uint(u'_') || p[pi] == v[vi])) {
            ++vi;
            ++pi;
        } else if (starP >= 0) {
            pi = starP + 1;
            vi = ++starV;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == uint(u'%'))
        ++pi;
    return pi == p.size();
}

QStringList ObjectText(const QString& className,
                       const QList<std::pair<QString, QString>>& properties) {
    QStringList lines;
    lines << QStringLiteral("instance of ") + className << QStringLiteral("{");
    for (const auto& [name, value] : properties) {
        QString escaped = value;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        lines << QStringLiteral("\t%1 = \"%2\";").arg(name, escaped);
    }
    lines << QStringLiteral("};");
    return lines;
}

} // namespace tw::wql
