// A recursive-descent reader of the mapping documents' QML subset. Values
// are kept as their trimmed text; only the structure (components, arrays,
// property declarations) is read, which is all the control tree edits.
#include "assignments/serializer.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cctype>

namespace ulvoAssignments
{
namespace Serializer
{
namespace
{

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

std::string trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

class Reader
{
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    bool document(Component& out)
    {
        skipSpace();
        while (peekWord("import")) {
            m_pos += 6;
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                ++m_pos;
            std::string text = trimmed(m_text.substr(start, m_pos - start));
            while (!text.empty() && text.back() == ';')
                text.pop_back();
            text = trimmed(text);
            if (text.empty()) {
                m_pos = start;
                return fail();
            }
            out.imports.push_back(std::move(text));
            skipSpace();
        }
        if (!component(out))
            return false;
        return atEnd();
    }

    bool singleProperty(Property& out)
    {
        Component holder;
        skipSeparators();
        if (!member(holder))
            return false;
        if (holder.properties.size() != 1 || !holder.children.empty() || !holder.functions.empty()
            || !holder.behaviors.empty())
            return fail();
        if (!atEnd())
            return false;
        out = std::move(holder.properties.front());
        return true;
    }

    bool singleValue(Property& out)
    {
        Property value;
        if (!entryValue(value))
            return false;
        if (!atEnd())
            return false;
        out = std::move(value);
        return true;
    }

    std::size_t failurePosition() const { return m_failure; }

private:
    bool fail()
    {
        if (!m_failed) {
            m_failed = true;
            m_failure = std::min(m_pos, m_text.size());
        }
        return false;
    }

    bool atEnd()
    {
        skipSeparators();
        return m_pos == m_text.size() ? true : fail();
    }

    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }

    void skipSeparators()
    {
        while (m_pos < m_text.size() && (isSpace(m_text[m_pos]) || m_text[m_pos] == ';'))
            ++m_pos;
    }

    void skipInlineSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n' && isSpace(m_text[m_pos]))
            ++m_pos;
    }

    bool peekWord(std::string_view word) const
    {
        if (m_text.compare(m_pos, word.size(), word) != 0)
            return false;
        const std::size_t after = m_pos + word.size();
        return after >= m_text.size() || !isIdentifierChar(m_text[after]);
    }

    std::string_view identifier()
    {
        const std::size_t start = m_pos;
        if (m_pos < m_text.size() && isIdentifierStart(m_text[m_pos])) {
            ++m_pos;
            while (m_pos < m_text.size() && isIdentifierChar(m_text[m_pos]))
                ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    // a.b.c
    std::string_view dottedName()
    {
        const std::size_t start = m_pos;
        if (identifier().empty())
            return {};
        while (peek() == '.' && m_pos + 1 < m_text.size() && isIdentifierStart(m_text[m_pos + 1])) {
            ++m_pos;
            identifier();
        }
        return m_text.substr(start, m_pos - start);
    }

    // A declared type: int, var, list<Item>, Module.Type.
    std::string_view typeName()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size()
            && (isIdentifierChar(m_text[m_pos]) || m_text[m_pos] == '.' || m_text[m_pos] == '<'
                || m_text[m_pos] == '>'))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    static bool isTypeName(std::string_view name)
    {
        const std::size_t dot = name.rfind('.');
        const char first = name[dot == std::string_view::npos ? 0 : dot + 1];
        return std::isupper(static_cast<unsigned char>(first)) != 0;
    }

    bool enter()
    {
        if (++m_depth > kMaxDepth)
            return fail();
        return true;
    }

    bool component(Component& out)
    {
        const std::size_t start = m_pos;
        const std::string_view name = dottedName();
        if (name.empty() || !isTypeName(name)) {
            m_pos = start;
            return fail();
        }
        skipSpace();
        if (peek() != '{')
            return fail();
        ++m_pos;
        if (!enter())
            return false;
        out.type = std::string(name);
        for (;;) {
            skipSeparators();
            if (m_pos >= m_text.size())
                return fail();
            if (peek() == '}') {
                ++m_pos;
                --m_depth;
                return true;
            }
            if (!member(out))
                return false;
        }
    }

    bool member(Component& out)
    {
        const std::size_t start = m_pos;
        if (peekWord("readonly") || peekWord("property"))
            return definition(out);
        if (peekWord("function")) {
            std::string text;
            if (!balancedBlock(start, text))
                return false;
            out.functions.push_back({ std::move(text) });
            return true;
        }
        if (peekWord("signal")) {
            std::string text;
            if (!lineAtDepthZero(start, text))
                return false;
            out.functions.push_back({ std::move(text) });
            return true;
        }
        const std::string_view name = dottedName();
        if (name.empty())
            return fail();
        skipInlineSpace();
        if (peek() == ':') {
            ++m_pos;
            Property property;
            property.name = std::string(name);
            if (!value(property))
                return false;
            out.properties.append(std::move(property));
            return true;
        }
        if (isTypeName(name) && peekWord("on")) {
            std::string text;
            if (!balancedBlock(start, text))
                return false;
            out.behaviors.push_back({ std::move(text) });
            return true;
        }
        skipSpace();
        if (peek() == '{' && isTypeName(name)) {
            m_pos = start;
            Component child;
            if (!component(child))
                return false;
            out.children.append(std::move(child));
            return true;
        }
        return fail();
    }

    bool definition(Component& out)
    {
        Property property;
        if (peekWord("readonly")) {
            m_pos += 8;
            property.isReadonly = true;
            skipInlineSpace();
            if (!peekWord("property"))
                return fail();
        }
        m_pos += 8;
        property.isDefinition = true;
        skipInlineSpace();
        property.type = std::string(typeName());
        if (property.type.empty())
            return fail();
        skipInlineSpace();
        property.name = std::string(identifier());
        if (property.name.empty())
            return fail();
        skipInlineSpace();
        if (peek() == ':') {
            ++m_pos;
            if (!value(property))
                return false;
        }
        out.properties.append(std::move(property));
        return true;
    }

    bool looksLikeComponent()
    {
        const std::size_t start = m_pos;
        const std::string_view name = dottedName();
        bool result = false;
        if (!name.empty() && isTypeName(name)) {
            skipSpace();
            result = peek() == '{';
        }
        m_pos = start;
        return result;
    }

    bool value(Property& out)
    {
        skipInlineSpace();
        return valueOf(out, true);
    }

    bool entryValue(Property& out)
    {
        skipSpace();
        return valueOf(out, false);
    }

    bool valueOf(Property& out, bool lineEnds)
    {
        if (peek() == '[') {
            if (!array(out.array))
                return false;
            out.valueType = Property::List;
            return true;
        }
        if (looksLikeComponent()) {
            if (!component(out.component))
                return false;
            out.valueType = Property::Object;
            return true;
        }
        std::string text;
        if (!plain(lineEnds, text))
            return false;
        out.value = std::move(text);
        out.valueType = Property::Plain;
        return true;
    }

    bool array(Array& out)
    {
        ++m_pos;
        if (!enter())
            return false;
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            --m_depth;
            return true;
        }
        for (;;) {
            Property entry;
            if (!entryValue(entry))
                return false;
            out.append(std::move(entry));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                --m_depth;
                return true;
            }
            return fail();
        }
    }

    // Skips a string literal starting at m_pos; false when it does not end.
    bool skipString()
    {
        const std::size_t start = m_pos;
        const char quote = m_text[m_pos++];
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '\\') {
                ++m_pos;
                continue;
            }
            if (c == quote)
                return true;
            if (c == '\n' && quote != '`')
                break;
        }
        m_pos = start;
        return fail();
    }

    // A plain value: up to a line feed (when `lineEnds`), ',' (otherwise),
    // ';' or an unmatched closing bracket, outside strings and brackets.
    bool plain(bool lineEnds, std::string& out)
    {
        static constexpr std::size_t kMaxBrackets = 256;
        const std::size_t start = m_pos;
        std::string closers;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '"' || c == '\'' || c == '`') {
                if (!skipString())
                    return false;
                continue;
            }
            if (c == '(' || c == '[' || c == '{') {
                if (closers.size() == kMaxBrackets)
                    return fail();
                closers.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
            } else if (c == ')' || c == ']' || c == '}') {
                if (closers.empty())
                    break;
                if (closers.back() != c)
                    return fail();
                closers.pop_back();
            } else if (closers.empty() && (c == ';' || (lineEnds ? c == '\n' : c == ','))) {
                break;
            }
            ++m_pos;
        }
        if (!closers.empty())
            return fail();
        out = trimmed(m_text.substr(start, m_pos - start));
        if (out.empty())
            return fail();
        return true;
    }

    // From `start` through the first brace block after m_pos.
    bool balancedBlock(std::size_t start, std::string& out)
    {
        long depth = 0;
        bool opened = false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '"' || c == '\'' || c == '`') {
                if (!skipString())
                    return false;
                continue;
            }
            ++m_pos;
            if (c == '{') {
                ++depth;
                opened = true;
            } else if (c == '}') {
                if (--depth < 0)
                    return fail();
                if (depth == 0 && opened) {
                    out = trimmed(m_text.substr(start, m_pos - start));
                    return true;
                }
            }
        }
        return fail();
    }

    // From `start` to the end of the line, brackets balanced.
    bool lineAtDepthZero(std::size_t start, std::string& out)
    {
        long depth = 0;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (depth == 0 && (c == '\n' || c == ';' || c == '}'))
                break;
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth < 0)
                return fail();
            ++m_pos;
        }
        if (depth != 0)
            return fail();
        out = trimmed(m_text.substr(start, m_pos - start));
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_failure = 0;
    bool m_failed = false;
    int m_depth = 0;
};

bool refused(const std::string& input, std::string& error)
{
    if (input.size() > kMaxDocumentBytes) {
        error = "document larger than " + std::to_string(kMaxDocumentBytes) + " bytes";
        return true;
    }
    if (input.find('\0') != std::string::npos) {
        error = "document holds a NUL byte";
        return true;
    }
    return false;
}

template <class Read> bool readWith(const std::string& input, std::string& error, Read read)
{
    if (refused(input, error)) {
        qWarning().noquote() << "Parsing failed:" << QString::fromStdString(error);
        return false;
    }
    std::string text;
    if (!QmlParser::removeComments(input, text, error)) {
        qWarning().noquote() << "Failed to remove comments from input code:" << QString::fromStdString(error);
        return false;
    }
    Reader reader(text);
    if (read(reader))
        return true;
    error = text.substr(reader.failurePosition());
    qWarning().noquote() << "Parsing failed:" << QString::fromStdString(error);
    return false;
}

} // namespace

bool QmlParser::removeComments(const std::string& input, std::string& output, std::string& error)
{
    output.clear();
    output.reserve(input.size());
    std::size_t i = 0;
    while (i < input.size()) {
        const char c = input[i];
        if (c == '"' || c == '\'' || c == '`') {
            const std::size_t start = i++;
            while (i < input.size() && input[i] != c && (input[i] != '\n' || c == '`'))
                i += input[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, input.size());
            output.append(input, start, i - start);
            continue;
        }
        if (c == '/' && i + 1 < input.size() && input[i + 1] == '/') {
            while (i < input.size() && input[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < input.size() && input[i + 1] == '*') {
            const std::size_t end = input.find("*/", i + 2);
            if (end == std::string::npos) {
                error = "unterminated comment at byte " + std::to_string(i);
                return false;
            }
            // A comment between two words still parts them.
            output.push_back(' ');
            i = end + 2;
            continue;
        }
        output.push_back(c);
        ++i;
    }
    return true;
}

bool QmlParser::parse(const std::string& input, Component& target, std::string& error)
{
    return readWith(input, error, [&target](Reader& reader) {
        Component result;
        if (!reader.document(result))
            return false;
        target = std::move(result);
        return true;
    });
}

bool QmlParser::parseProperty(const std::string& input, Property& target, std::string& error)
{
    return readWith(input, error, [&target](Reader& reader) { return reader.singleProperty(target); });
}

bool QmlParser::parseAssignment(const std::string& input, Property& target, std::string& error)
{
    return readWith(input, error, [&target](Reader& reader) { return reader.singleValue(target); });
}

} // namespace Serializer
} // namespace ulvoAssignments
