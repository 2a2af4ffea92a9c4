/*
 * Decides whether a byte string is valid JSON cut off before its end. A Scanner walks the bytes
 * once, keeping what it expects next and an explicit stack of open brackets in m_open. Each step
 * consumes one token and reports it complete, cut short by the end of the text, or broken.
 * endsInsideValue skips whitespace between tokens and returns true on the first cut-short token
 * and false on a broken one. When the text runs out, it is true only if something was read and the
 * top-level value is still open.
 */
#include "JsonPrefix.h"

#include <cstring>
#include <vector>

namespace JsonPrefix {

namespace {

// What a scanner, having read a prefix, expects next.
enum class Expect { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, End };

// The outcome of scanning one token that starts at the current position.
enum class Token { Complete, CutShort, Broken };

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Scanner
{
public:
    explicit Scanner(const QByteArray &text) : m_text(text.constData()), m_size(text.size()) {}

    // Trace for `{"a":1`: '{' is pushed and a key is expected, "a" is complete and a colon is
    // expected, then ':' is read. The number 1 runs to the end with a bracket open and is cut
    // short, so the answer is true. `[1]` ends expecting End and gives false, and "   " gives
    // false because nothing was seen.
    bool endsInsideValue()
    {
        bool seenAnything = false;
        while (true) {
            while (m_pos < m_size && isSpace(m_text[m_pos]))
                ++m_pos;
            // This point is a token boundary. For example, `[1,` ends expecting a value and gives
            // true.
            if (m_pos == m_size)
                return seenAnything && m_expect != Expect::End;
            seenAnything = true;
            switch (step()) {
            case Token::Complete:
                break;
            case Token::CutShort:
                return true;
            case Token::Broken:
                return false;
            }
        }
    }

private:
    Token step()
    {
        const char c = m_text[m_pos];
        switch (m_expect) {
        case Expect::ValueOrClose:
            if (c == ']')
                return close('[');
            return value();
        case Expect::Value:
            return value();
        case Expect::KeyOrClose:
            if (c == '}')
                return close('{');
            return key();
        case Expect::Key:
            return key();
        case Expect::Colon:
            if (c != ':')
                return Token::Broken;
            ++m_pos;
            m_expect = Expect::Value;
            return Token::Complete;
        case Expect::CommaOrClose:
            if (c == ',') {
                ++m_pos;
                // After a comma an object needs a key and an array a value. m_open is non-empty
                // here, because CommaOrClose is set only while a bracket is open.
                m_expect = m_open.back() == '{' ? Expect::Key : Expect::Value;
                return Token::Complete;
            }
            // Any other character maps to '\0', which close rejects as broken.
            return close(c == '}' ? '{' : c == ']' ? '[' : '\0');
        case Expect::End:
            // Anything after a complete top-level value breaks the text, as in `1 2` or `{} x`.
            return Token::Broken;
        }
        return Token::Broken;
    }

    Token value()
    {
        const char c = m_text[m_pos];
        if (c == '{' || c == '[') {
            ++m_pos;
            m_open.push_back(c);
            m_expect = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
            return Token::Complete;
        }
        // A character that can start no value leaves the token Broken.
        Token token = Token::Broken;
        if (c == '"')
            token = string();
        else if (c == '-' || isDigit(c))
            token = number();
        else if (c == 't')
            token = literal("true");
        else if (c == 'f')
            token = literal("false");
        else if (c == 'n')
            token = literal("null");
        // Only a complete scalar moves the state on. A cut-short or broken token ends the scan
        // anyway.
        if (token == Token::Complete)
            afterValue();
        return token;
    }

    Token key()
    {
        if (m_text[m_pos] != '"')
            return Token::Broken;
        const Token token = string();
        if (token == Token::Complete)
            m_expect = Expect::Colon;
        return token;
    }

    Token close(char opener)
    {
        // A mismatched closer, such as `[}`, or a closer with nothing open breaks the text.
        if (opener == '\0' || m_open.empty() || m_open.back() != opener)
            return Token::Broken;
        ++m_pos;
        m_open.pop_back();
        afterValue();
        return Token::Complete;
    }

    void afterValue() { m_expect = m_open.empty() ? Expect::End : Expect::CommaOrClose; }

    Token string()
    {
        ++m_pos; // the opening quote
        while (m_pos < m_size) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return Token::Complete;
            }
            // Raw control characters may not appear inside a JSON string.
            if (c < 0x20)
                return Token::Broken;
            if (c == '\\') {
                const Token escape = escapeSequence();
                if (escape != Token::Complete)
                    return escape;
                continue;
            }
            ++m_pos;
        }
        // The end came before the closing quote, so the string is unfinished.
        return Token::CutShort;
    }

    Token escapeSequence()
    {
        ++m_pos; // the backslash
        if (m_pos == m_size)
            return Token::CutShort;
        const char c = m_text[m_pos++];
        if (c != 'u')
            return std::strchr("\"\\/bfnrt", c) && c != '\0' ? Token::Complete : Token::Broken;
        for (int i = 0; i < 4; ++i, ++m_pos) {
            if (m_pos == m_size)
                return Token::CutShort;
            if (!isHexDigit(m_text[m_pos]))
                return Token::Broken;
        }
        return Token::Complete;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    Token number()
    {
        if (m_text[m_pos] == '-')
            ++m_pos;
        // A lone `-` at the end is an unfinished number.
        if (m_pos == m_size)
            return Token::CutShort;
        // A leading zero takes no more digits, so in `01` the '1' meets the state after a value
        // and breaks there.
        if (m_text[m_pos] == '0')
            ++m_pos;
        else if (!digits())
            return m_pos == m_size ? Token::CutShort : Token::Broken;
        if (m_pos < m_size && m_text[m_pos] == '.') {
            ++m_pos;
            if (!digits())
                return m_pos == m_size ? Token::CutShort : Token::Broken;
        }
        if (m_pos < m_size && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_size && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (!digits())
                return m_pos == m_size ? Token::CutShort : Token::Broken;
        }
        // A number that runs to the end may go on: it is complete only as a whole text.
        if (m_pos == m_size && !m_open.empty())
            return Token::CutShort;
        // At top level a number that runs to the end is a whole text, so `12` gives false while
        // `[12` gives true.
        return Token::Complete;
    }

    bool digits()
    {
        const int start = m_pos;
        while (m_pos < m_size && isDigit(m_text[m_pos]))
            ++m_pos;
        return m_pos > start;
    }

    Token literal(const char *word)
    {
        // Every character must match in order. `[tru` is cut short, `trux` is broken, and a
        // literal ending exactly at the text end is complete.
        for (const char *expected = word; *expected; ++expected, ++m_pos) {
            if (m_pos == m_size)
                return Token::CutShort;
            if (m_text[m_pos] != *expected)
                return Token::Broken;
        }
        return Token::Complete;
    }

    const char *m_text;
    int m_size;
    int m_pos = 0;
    Expect m_expect = Expect::Value;
    std::vector<char> m_open; // the open objects and arrays, innermost last
};

} // namespace

// Each call scans with a fresh Scanner, which reads the bytes through the array's data pointer.
bool endsInsideValue(const QByteArray &text)
{
    return Scanner(text).endsInsideValue();
}

} // namespace JsonPrefix
