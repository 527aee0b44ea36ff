#include "XPathCheck.h"

#include <vector>

namespace {

enum class EToken {
    LeftParen,
    RightParen,
    LeftBracket,
    RightBracket,
    Dot,
    DotDot,
    At,
    Comma,
    ColonColon,
    NameTest, // a name, "*" or "prefix:*"
    NodeType, // text, node, comment, processing-instruction, before "("
    Function, // a function's name, before "("
    Axis,     // an axis name, before "::"
    Operator, // and or mod div * / // | + - = != < <= > >=
    Literal,
    Number,
    Variable,
};

struct CToken {
    EToken m_kind;
    std::u16string m_text;
};

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool IsNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}

bool IsNameChar(char16_t c) {
    return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Splits the expression into XPath 1.0's tokens, telling names that are operators from names
// that are tests by the token before them, as the grammar does. False at anything it does not
// know.
bool Tokens(const std::u16string &text, std::vector<CToken> &tokens) {
    size_t at = 0;
    const size_t n = text.size();
    const auto skipSpace = [&](size_t from) {
        while (from < n && IsSpace(text[from]))
            ++from;
        return from;
    };
    // Whether the next "*" or name is an operator: after something that ends an operand.
    const auto operatorComes = [&] {
        if (tokens.empty())
            return false;
        switch (tokens.back().m_kind) {
        case EToken::At:
        case EToken::ColonColon:
        case EToken::LeftParen:
        case EToken::LeftBracket:
        case EToken::Comma:
        case EToken::Operator:
            return false;
        default:
            return true;
        }
    };
    while ((at = skipSpace(at)) < n) {
        const char16_t c = text[at];
        const auto single = [&](EToken kind, size_t length) {
            tokens.push_back({kind, text.substr(at, length)});
            at += length;
        };
        if (c == u'(')
            single(EToken::LeftParen, 1);
        else if (c == u')')
            single(EToken::RightParen, 1);
        else if (c == u'[')
            single(EToken::LeftBracket, 1);
        else if (c == u']')
            single(EToken::RightBracket, 1);
        else if (c == u'@')
            single(EToken::At, 1);
        else if (c == u',')
            single(EToken::Comma, 1);
        else if (c == u':' && at + 1 < n && text[at + 1] == u':')
            single(EToken::ColonColon, 2);
        else if (c == u'.' && at + 1 < n && text[at + 1] == u'.')
            single(EToken::DotDot, 2);
        else if (c == u'.' && !(at + 1 < n && IsDigit(text[at + 1])))
            single(EToken::Dot, 1);
        else if (IsDigit(c) || c == u'.') {
            size_t end = at;
            while (end < n && IsDigit(text[end]))
                ++end;
            if (end < n && text[end] == u'.')
                for (++end; end < n && IsDigit(text[end]);)
                    ++end;
            single(EToken::Number, end - at);
        } else if (c == u'"' || c == u'\'') {
            const size_t close = text.find(c, at + 1);
            if (close == std::u16string::npos)
                return false;
            single(EToken::Literal, close + 1 - at);
        } else if (at + 1 < n && ((c == u'/' && text[at + 1] == u'/') ||
                                  ((c == u'!' || c == u'<' || c == u'>') && text[at + 1] == u'=')))
            // "//", "!=", "<=", ">="
            single(EToken::Operator, 2);
        else if (c == u'/' || c == u'|' || c == u'+' || c == u'-' || c == u'=' || c == u'<' ||
                 c == u'>')
            single(EToken::Operator, 1);
        else if (c == u'*')
            single(operatorComes() ? EToken::Operator : EToken::NameTest, 1);
        else if (c == u'$') {
            size_t end = at + 1;
            while (end < n && (IsNameChar(text[end]) || text[end] == u':'))
                ++end;
            if (end == at + 1)
                return false;
            single(EToken::Variable, end - at);
        } else if (IsNameStart(c)) {
            size_t end = at;
            while (end < n && IsNameChar(text[end]))
                ++end;
            // A prefix: "p:name" or "p:*", never "p::".
            if (end + 1 < n && text[end] == u':' && text[end + 1] != u':') {
                if (text[end + 1] == u'*')
                    end += 2;
                else if (IsNameStart(text[end + 1]))
                    for (end += 1; end < n && IsNameChar(text[end]);)
                        ++end;
                else
                    return false;
            }
            const std::u16string name = text.substr(at, end - at);
            const size_t next = skipSpace(end);
            if (operatorComes()) {
                if (name != u"and" && name != u"or" && name != u"mod" && name != u"div")
                    return false;
                tokens.push_back({EToken::Operator, name});
            } else if (next < n && text[next] == u'(') {
                const bool bNodeType = name == u"text" || name == u"node" || name == u"comment" ||
                                       name == u"processing-instruction";
                tokens.push_back({bNodeType ? EToken::NodeType : EToken::Function, name});
            } else if (next + 1 < n && text[next] == u':' && text[next + 1] == u':') {
                tokens.push_back({EToken::Axis, name});
            } else {
                tokens.push_back({EToken::NameTest, name});
            }
            at = end;
        } else {
            return false;
        }
    }
    return true;
}

bool IsOneOf(const std::u16string &text, std::initializer_list<const char16_t *> forms) {
    for (const char16_t *form : forms)
        if (text == form)
            return true;
    return false;
}

// Functions whose value depends only on their arguments, or on the current node when called
// without them (the second list).
bool IsPlainFunction(const std::u16string &name) {
    return IsOneOf(name, {u"boolean",
                          u"ceiling",
                          u"concat",
                          u"contains",
                          u"count",
                          u"false",
                          u"floor",
                          u"not",
                          u"round",
                          u"starts-with",
                          u"substring",
                          u"substring-after",
                          u"substring-before",
                          u"sum",
                          u"translate",
                          u"true",
                          u"format-number",
                          u"system-property",
                          u"element-available",
                          u"function-available"});
}

bool IsContextFunction(const std::u16string &name) {
    return IsOneOf(name, {u"string", u"number", u"string-length", u"normalize-space", u"name",
                          u"local-name", u"namespace-uri"});
}

// The tokens of a path through the first row, from `at`: "/"? "vertano_data" "/" (name | "*")
// "[" "1" "]"; gives where it ends, or 0 when the tokens are not of that form. From the
// document element (`bFromElement`) a relative path leaves out "vertano_data" "/".
size_t FirstRowPrefix(const std::vector<CToken> &tokens, size_t at, bool bFromElement) {
    const auto is = [&](size_t i, EToken kind, const char16_t *text) {
        return i < tokens.size() && tokens[i].m_kind == kind &&
               (text == nullptr || tokens[i].m_text == text);
    };
    size_t row = at;
    if (is(at, EToken::Operator, u"/") || !bFromElement) {
        if (is(at, EToken::Operator, u"/"))
            ++at;
        if (!is(at, EToken::NameTest, u"vertano_data") || !is(at + 1, EToken::Operator, u"/"))
            return 0;
        row = at + 2;
    }
    if (is(row, EToken::NameTest, nullptr) &&
        tokens[row].m_text.find(u':') == std::u16string::npos &&
        is(row + 1, EToken::LeftBracket, nullptr) && is(row + 2, EToken::Number, u"1") &&
        is(row + 3, EToken::RightBracket, nullptr))
        return row + 4;
    return 0;
}

bool Check(const std::vector<CToken> &tokens, EXPathPlace place) {
    // Whether the next token begins an operand, where a path is absolute or relative to the
    // current node.
    bool bOperand = true;
    const bool bFromElement = place == EXPathPlace::FirstRowFromElement;
    const bool bFirstRow = place == EXPathPlace::FirstRow || bFromElement;
    size_t nPredicates = 0;
    std::vector<bool> bracketIsPredicate;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const CToken &token = tokens[i];
        const bool bInPredicate = nPredicates > 0;
        const bool bAtStart = bOperand;
        bOperand = false;
        switch (token.m_kind) {
        case EToken::LeftParen:
        case EToken::Comma:
            bOperand = true;
            break;
        case EToken::LeftBracket:
            ++nPredicates;
            bOperand = true;
            break;
        case EToken::RightBracket:
            if (nPredicates > 0)
                --nPredicates;
            break;
        case EToken::RightParen:
        case EToken::Literal:
        case EToken::Number:
        case EToken::Variable:
            break;
        case EToken::Operator:
            if ((token.m_text == u"/" || token.m_text == u"//") && bAtStart) {
                // An absolute path.
                if (!bFirstRow || token.m_text == u"//")
                    return false;
                const size_t end = FirstRowPrefix(tokens, i, bFromElement);
                if (end == 0)
                    return false;
                i = end - 1;
                break;
            }
            bOperand = token.m_text != u"/" && token.m_text != u"//";
            break;
        case EToken::DotDot:
            return false;
        case EToken::Dot:
        case EToken::At:
        case EToken::NodeType:
            if (bAtStart && place != EXPathPlace::Row && !bInPredicate)
                return false;
            if (token.m_kind == EToken::At)
                bOperand = false;
            break;
        case EToken::ColonColon:
            bOperand = false;
            break;
        case EToken::Axis:
            if (!IsOneOf(token.m_text,
                         {u"child", u"attribute", u"self", u"descendant", u"descendant-or-self"}))
                return false;
            if (bAtStart && place != EXPathPlace::Row && !bInPredicate)
                return false;
            break;
        case EToken::NameTest:
            if (bAtStart && place != EXPathPlace::Row && !bInPredicate) {
                // A relative path from the root or the document element: only through the
                // first row.
                if (!bFirstRow)
                    return false;
                const size_t end = FirstRowPrefix(tokens, i, bFromElement);
                if (end == 0)
                    return false;
                i = end - 1;
            }
            break;
        case EToken::Function: {
            if (token.m_text.find(u':') != std::u16string::npos)
                return false;
            const bool bNoArguments = i + 2 < tokens.size() &&
                                      tokens[i + 1].m_kind == EToken::LeftParen &&
                                      tokens[i + 2].m_kind == EToken::RightParen;
            if (token.m_text == u"position" || token.m_text == u"last") {
                // In a predicate, of the nodes the step found; otherwise the row's place, which
                // is known, and their number, which is not yet.
                if (!bInPredicate && !(place == EXPathPlace::Row && token.m_text == u"position"))
                    return false;
            } else if (token.m_text == u"current" || token.m_text == u"lang") {
                if (place != EXPathPlace::Row)
                    return false;
            } else if (IsContextFunction(token.m_text)) {
                if (bNoArguments && place != EXPathPlace::Row && !bInPredicate)
                    return false;
            } else if (!IsPlainFunction(token.m_text)) {
                return false;
            }
            break;
        }
        }
    }
    return true;
}

} // namespace

bool IsLocalExpression(const std::u16string &expression, EXPathPlace place) {
    std::vector<CToken> tokens;
    return Tokens(expression, tokens) && !tokens.empty() && Check(tokens, place);
}

bool IsDownwardSelect(const std::u16string &expression) {
    std::vector<CToken> tokens;
    if (!Tokens(expression, tokens) || tokens.empty() || !Check(tokens, EXPathPlace::Row))
        return false;
    for (const CToken &token : tokens)
        if (token.m_kind == EToken::Dot || token.m_kind == EToken::Variable ||
            token.m_kind == EToken::Function ||
            (token.m_kind == EToken::Axis && token.m_text != u"child" &&
             token.m_text != u"attribute"))
            return false;
    return true;
}

bool IsLocalPattern(const std::u16string &pattern) {
    std::vector<CToken> tokens;
    if (!Tokens(pattern, tokens) || tokens.empty())
        return false;
    for (const CToken &token : tokens) {
        switch (token.m_kind) {
        case EToken::NameTest:
        case EToken::NodeType:
        case EToken::At:
        case EToken::ColonColon:
        case EToken::LeftParen:
        case EToken::RightParen:
        case EToken::Literal:
            break;
        case EToken::Operator:
            if (!IsOneOf(token.m_text, {u"/", u"//", u"|"}))
                return false;
            break;
        case EToken::Axis:
            if (token.m_text != u"child" && token.m_text != u"attribute")
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

bool MayMatchTop(const std::u16string &pattern) {
    std::vector<CToken> tokens;
    if (!Tokens(pattern, tokens) || tokens.empty())
        return true;
    size_t begin = 0;
    while (begin <= tokens.size()) {
        size_t end = begin;
        while (end < tokens.size() &&
               !(tokens[end].m_kind == EToken::Operator && tokens[end].m_text == u"|"))
            ++end;
        if (end == begin)
            return true;
        const CToken &first = tokens[begin];
        if (first.m_kind == EToken::Operator &&
            !(first.m_text == u"/" && end - begin > 3 &&
              tokens[begin + 1].m_kind == EToken::NameTest &&
              tokens[begin + 1].m_text == u"vertano_data" &&
              tokens[begin + 2].m_kind == EToken::Operator && tokens[begin + 2].m_text == u"/"))
            return true;
        if (tokens[end - 1].m_kind == EToken::NameTest &&
            tokens[end - 1].m_text == u"vertano_data" &&
            !(end - begin >= 2 && tokens[end - 2].m_kind == EToken::At))
            return true;
        begin = end + 1;
    }
    return false;
}

bool IsLocalValueTemplate(const std::u16string &value, EXPathPlace place) {
    const size_t n = value.size();
    for (size_t at = 0; at < n; ++at) {
        if (value[at] == u'}') {
            // "}}" stands for "}"; a lone one the library refuses.
            if (at + 1 < n && value[at + 1] == u'}') {
                ++at;
                continue;
            }
            return false;
        }
        if (value[at] != u'{')
            continue;
        if (at + 1 < n && value[at + 1] == u'{') {
            ++at;
            continue;
        }
        // The expression up to its closing brace; a literal in it may hold one.
        size_t end = at + 1;
        while (end < n && value[end] != u'}') {
            if (value[end] == u'"' || value[end] == u'\'') {
                const size_t close = value.find(value[end], end + 1);
                if (close == std::u16string::npos)
                    return false;
                end = close;
            }
            ++end;
        }
        if (end == n || !IsLocalExpression(value.substr(at + 1, end - at - 1), place))
            return false;
        at = end;
    }
    return true;
}

bool IsColumnSelect(const std::u16string &expression, std::u16string &column) {
    std::vector<CToken> tokens;
    if (!Tokens(expression, tokens) || tokens.size() != 1)
        return false;
    column.clear();
    if (tokens[0].m_kind == EToken::Dot)
        return true;
    if (tokens[0].m_kind != EToken::NameTest || tokens[0].m_text == u"*" ||
        tokens[0].m_text.find(u':') != std::u16string::npos)
        return false;
    column = tokens[0].m_text;
    return true;
}

bool HasExpressions(const std::u16string &value) {
    for (size_t at = 0; at < value.size(); ++at) {
        if (value[at] == u'{' || value[at] == u'}') {
            if (at + 1 < value.size() && value[at + 1] == value[at]) {
                ++at;
                continue;
            }
            return true;
        }
    }
    return false;
}

bool IsRowSelect(const std::u16string &expression, std::u16string &name, bool bFromElement) {
    std::vector<CToken> tokens;
    if (!Tokens(expression, tokens))
        return false;
    size_t at = 0;
    if (!tokens.empty() && tokens[0].m_kind == EToken::Operator && tokens[0].m_text == u"/")
        at = 1;
    size_t row = at + 2;
    if (bFromElement && at == 0)
        row = 0;
    else if (tokens.size() < at + 2 || tokens[at].m_kind != EToken::NameTest ||
             tokens[at].m_text != u"vertano_data" || tokens[at + 1].m_kind != EToken::Operator ||
             tokens[at + 1].m_text != u"/")
        return false;
    if (tokens.size() != row + 1 || tokens[row].m_kind != EToken::NameTest ||
        tokens[row].m_text.find(u':') != std::u16string::npos)
        return false;
    name = tokens[row].m_text == u"*" ? std::u16string() : tokens[row].m_text;
    return true;
}

namespace {

class CTotalsParser {
public:
    CTotalsParser(const std::vector<CToken> &tokens, bool bFromElement)
        : m_tokens(tokens), m_bFromElement(bFromElement) {}

    bool Top(CTotalsExpression &result) {
        bool bOk = false;
        if (Is(EToken::Function, u"format-number")) {
            ++m_at;
            result.m_kind = CTotalsExpression::EKind::FormatNumber;
            result.m_operands.emplace_back();
            bOk = Take(EToken::LeftParen) && Additive(result.m_operands.back()) &&
                  Take(EToken::Comma) && Literal(result.m_text);
            if (bOk && Is(EToken::Comma, nullptr)) {
                ++m_at;
                bOk = Literal(result.m_column) && !result.m_column.empty() &&
                      result.m_column.find(u':') == std::u16string::npos;
            }
            bOk = bOk && Take(EToken::RightParen);
        } else {
            bOk = Additive(result);
        }
        return bOk && m_at == m_tokens.size() && m_bTotals;
    }

private:
    bool Is(EToken kind, const char16_t *text) const {
        return m_at < m_tokens.size() && m_tokens[m_at].m_kind == kind &&
               (text == nullptr || m_tokens[m_at].m_text == text);
    }
    bool Take(EToken kind) {
        if (!Is(kind, nullptr))
            return false;
        ++m_at;
        return true;
    }
    bool Literal(std::u16string &text) {
        if (!Is(EToken::Literal, nullptr))
            return false;
        const std::u16string &quoted = m_tokens[m_at++].m_text;
        text = quoted.substr(1, quoted.size() - 2);
        return true;
    }
    bool Binary(CTotalsExpression &result, bool bAdditive) {
        CTotalsExpression left;
        if (!(bAdditive ? Binary(left, false) : Unary(left)))
            return false;
        for (;;) {
            CTotalsExpression::EKind kind;
            if (bAdditive && Is(EToken::Operator, u"+"))
                kind = CTotalsExpression::EKind::Add;
            else if (bAdditive && Is(EToken::Operator, u"-"))
                kind = CTotalsExpression::EKind::Subtract;
            else if (!bAdditive && Is(EToken::Operator, u"*"))
                kind = CTotalsExpression::EKind::Multiply;
            else if (!bAdditive && Is(EToken::Operator, u"div"))
                kind = CTotalsExpression::EKind::Divide;
            else if (!bAdditive && Is(EToken::Operator, u"mod"))
                kind = CTotalsExpression::EKind::Modulo;
            else
                break;
            ++m_at;
            CTotalsExpression right;
            if (!(bAdditive ? Binary(right, false) : Unary(right)))
                return false;
            CTotalsExpression both;
            both.m_kind = kind;
            both.m_operands.push_back(std::move(left));
            both.m_operands.push_back(std::move(right));
            left = std::move(both);
        }
        result = std::move(left);
        return true;
    }
    bool Additive(CTotalsExpression &result) { return Binary(result, true); }
    bool Unary(CTotalsExpression &result) {
        if (Is(EToken::Operator, u"-")) {
            ++m_at;
            result.m_kind = CTotalsExpression::EKind::Negate;
            result.m_operands.emplace_back();
            return Unary(result.m_operands.back());
        }
        if (Is(EToken::Number, nullptr)) {
            result.m_kind = CTotalsExpression::EKind::Number;
            result.m_text = m_tokens[m_at++].m_text;
            return true;
        }
        if (Is(EToken::LeftParen, nullptr)) {
            ++m_at;
            return Additive(result) && Take(EToken::RightParen);
        }
        const bool bCount = Is(EToken::Function, u"count");
        if (!bCount && !Is(EToken::Function, u"sum"))
            return false;
        ++m_at;
        result.m_kind = bCount ? CTotalsExpression::EKind::Count : CTotalsExpression::EKind::Sum;
        m_bTotals = true;
        return Take(EToken::LeftParen) && RowPath(result, !bCount) && Take(EToken::RightParen);
    }
    // "/"? "vertano_data" "/" (name | "*") ("/" name)?, without "vertano_data" "/" relative
    // to the document element
    bool RowPath(CTotalsExpression &result, bool bColumn) {
        const bool bAbsolute = Is(EToken::Operator, u"/");
        if (bAbsolute)
            ++m_at;
        if (bAbsolute || !m_bFromElement) {
            if (!Is(EToken::NameTest, u"vertano_data"))
                return false;
            ++m_at;
            if (!Is(EToken::Operator, u"/"))
                return false;
            ++m_at;
        }
        if (!Is(EToken::NameTest, nullptr) ||
            m_tokens[m_at].m_text.find(u':') != std::u16string::npos)
            return false;
        result.m_text = m_tokens[m_at].m_text == u"*" ? std::u16string() : m_tokens[m_at].m_text;
        ++m_at;
        if (Is(EToken::Operator, u"/")) {
            ++m_at;
            if (!Is(EToken::NameTest, nullptr) || m_tokens[m_at].m_text == u"*" ||
                m_tokens[m_at].m_text.find(u':') != std::u16string::npos)
                return false;
            result.m_column = m_tokens[m_at++].m_text;
            return true;
        }
        return !bColumn;
    }

    const std::vector<CToken> &m_tokens;
    const bool m_bFromElement;
    size_t m_at = 0;
    bool m_bTotals = false;
};

} // namespace

bool ParseTotals(const std::u16string &expression, CTotalsExpression &totals, bool bFromElement) {
    std::vector<CToken> tokens;
    totals = CTotalsExpression();
    return Tokens(expression, tokens) && CTotalsParser(tokens, bFromElement).Top(totals);
}
