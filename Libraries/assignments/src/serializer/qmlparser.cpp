// The reader of the mapping documents' QML subset: a recursive-descent
// parser over the comment-free text. Only the object structure is read;
// expressions, handler blocks, function and behavior bodies stay raw text.
//
// Ordered choices try their alternatives in turn; a commit point that is not
// met is a syntax error that ends the parse at once (SyntaxError, caught by
// the entry points). Everything stays linear: brace blocks are matched from
// a table made in one pass, nesting is bounded by a pre-scan, and a repeated
// element that consumes nothing ends its repetition.
#include "assignments/serializer.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <new>
#include <vector>

namespace ulvoAssignments
{
namespace Serializer
{
namespace
{

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || isUpper(c) || isDigit(c) || c == '_' || c == '.' || c == '<' || c == '>';
}

// The end of the double-quoted string that starts at `position`: just after
// its closing quote, or the size of the text when it is never closed. A
// backslash keeps the character after it inside the string.
std::size_t stringEnd(std::string_view text, std::size_t position)
{
    std::size_t i = position + 1;
    while (i < text.size() && text[i] != '"')
        i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
    return std::min(i + 1, text.size());
}

// Whether every brace outside strings in `text` is matched. A raw text with
// an unmatched brace would take in, or end, the members written after it.
bool bracesBalanced(std::string_view text)
{
    std::size_t open = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = stringEnd(text, i) - 1;
        } else if (text[i] == '{') {
            ++open;
        } else if (text[i] == '}') {
            if (open == 0)
                return false;
            --open;
        }
    }
    return open == 0;
}

// Whether `text` holds "/*" or "//" outside strings: a block comment that
// was never closed, which a "*/" written after it would close, or slashes
// that parameters joined without their whitespace.
bool holdsCommentMarker(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            i = stringEnd(text, i) - 1;
        else if (text[i] == '/' && i + 1 < text.size() && (text[i + 1] == '*' || text[i + 1] == '/'))
            return true;
    }
    return false;
}

// A required element is missing at `position`.
struct SyntaxError {
    std::size_t position;
};

// For every "{" the position just after its matching "}", or npos for one
// that is never closed. Nested unclosed blocks read as plain characters, so
// the first point where the count of braces from "{" returns to zero is the
// match: one pass with a stack of open positions. Braces inside strings do
// not count: a block holds its strings whole, as the comment removal saw
// them, so a written block reads back the same.
class BraceMatches
{
public:
    explicit BraceMatches(std::string_view text)
    {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"') {
                i = stringEnd(text, i) - 1;
            } else if (text[i] == '{') {
                open.push_back(m_opens.size());
                m_opens.push_back(i);
                m_ends.push_back(std::string_view::npos);
            } else if (text[i] == '}' && !open.empty()) {
                m_ends[open.back()] = i + 1;
                open.pop_back();
            }
        }
    }

    // Called for a position holding "{"; npos for one inside a string.
    std::size_t endOf(std::size_t position) const
    {
        const auto found = std::lower_bound(m_opens.begin(), m_opens.end(), position);
        if (found == m_opens.end() || *found != position)
            return std::string_view::npos;
        return m_ends[static_cast<std::size_t>(found - m_opens.begin())];
    }

private:
    std::vector<std::size_t> m_opens;
    std::vector<std::size_t> m_ends;
};

// The first bracket that opens a level deeper than kMaxDepth, or npos.
std::size_t tooDeep(std::string_view text)
{
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '(' || c == '[') {
            if (++depth > kMaxDepth)
                return i;
        } else if ((c == '}' || c == ')' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return std::string_view::npos;
}

class Reader
{
public:
    explicit Reader(std::string_view text)
        : m_text(text)
        , m_braces(text)
    {
    }

    // importStatement* -> objectDefinition
    bool document(Component& out)
    {
        std::vector<std::string> imports;
        std::string import;
        while (importStatement(import))
            imports.push_back(std::move(import));
        skip();
        if (!objectDefinition(out))
            throw SyntaxError { m_pos };
        out.imports = std::move(imports);
        return true;
    }

    // propertyDeclaration | propertyAssignment
    bool propertyMember(Property& out)
    {
        const std::size_t start = m_pos;
        Property declaration;
        if (propertyDeclaration(declaration)) {
            out = std::move(declaration);
            return true;
        }
        m_pos = start;
        Property assignment;
        if (propertyAssignment(assignment)) {
            out = std::move(assignment);
            return true;
        }
        m_pos = start;
        return false;
    }

    // (arrayLiteral | objectDefinition | textValue) (";" | ",")*
    bool propertyValue(Property& out)
    {
        const std::size_t start = m_pos;
        Property value;
        skip();
        if (arrayLiteral(value.array)) {
            value.valueType = Property::ArrayValue;
        } else if ((m_pos = start, skip(), objectDefinition(value.component))) {
            value.valueType = Property::ComponentValue;
        } else if ((m_pos = start, skip(), textValue(value.value))) {
            value.valueType = Property::TextValue;
        } else {
            m_pos = start;
            return false;
        }
        for (;;) {
            const std::size_t before = m_pos;
            skip();
            if (m_pos < m_text.size() && (m_text[m_pos] == ';' || m_text[m_pos] == ',')) {
                ++m_pos;
                continue;
            }
            m_pos = before;
            break;
        }
        out = std::move(value);
        return true;
    }

    void skip()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }

private:
    bool at(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    bool startsWith(std::string_view word) const { return m_text.compare(m_pos, word.size(), word) == 0; }

    // Skips whitespace, then matches a literal (as a plain prefix).
    bool literal(std::string_view word)
    {
        skip();
        if (!startsWith(word))
            return false;
        m_pos += word.size();
        return true;
    }

    void expectLiteral(std::string_view word)
    {
        if (!literal(word))
            throw SyntaxError { m_pos };
    }

    // Token: not a digit, then one or more identifier characters.
    bool identifier(std::string& out)
    {
        const std::size_t start = m_pos;
        if (m_pos < m_text.size() && isDigit(m_text[m_pos]))
            return false;
        while (m_pos < m_text.size() && isIdentifierChar(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            return false;
        out.assign(m_text.substr(start, m_pos - start));
        return true;
    }

    bool skippedIdentifier(std::string& out)
    {
        skip();
        return identifier(out);
    }

    void expectIdentifier(std::string& out)
    {
        if (!skippedIdentifier(out))
            throw SyntaxError { m_pos };
    }

    // Token: a double quote -> content -> a double quote; a backslash keeps
    // the character after it inside the string.
    bool stringLiteral(std::string* out)
    {
        if (!at('"'))
            return false;
        const std::size_t start = m_pos++;
        while (m_pos < m_text.size() && m_text[m_pos] != '"')
            m_pos += (m_text[m_pos] == '\\' && m_pos + 1 < m_text.size()) ? 2 : 1;
        if (!at('"'))
            throw SyntaxError { m_pos };
        ++m_pos;
        if (out)
            out->assign(m_text.substr(start, m_pos - start));
        return true;
    }

    // Token: identifier -> whitespace+ -> digits "." digits.
    bool moduleImport(std::string& out)
    {
        const std::size_t start = m_pos;
        std::string name;
        if (!identifier(name))
            return false;
        const std::size_t spaces = m_pos;
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos == spaces)
            throw SyntaxError { m_pos };
        const std::size_t version = m_pos;
        while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
            ++m_pos;
        if (!at('.'))
            throw SyntaxError { version };
        ++m_pos;
        while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
            ++m_pos;
        out.assign(m_text.substr(start, m_pos - start));
        return true;
    }

    // "import" -> (stringLiteral | moduleImport)
    bool importStatement(std::string& out)
    {
        const std::size_t start = m_pos;
        if (!literal("import")) {
            m_pos = start;
            return false;
        }
        skip();
        if (stringLiteral(&out) || moduleImport(out))
            return true;
        throw SyntaxError { m_pos };
    }

    // Token: an uppercase letter, identifier, whitespace*, "{".
    bool objectHeader(std::string& name)
    {
        const std::size_t start = m_pos;
        if (m_pos >= m_text.size() || !isUpper(m_text[m_pos]))
            return false;
        ++m_pos;
        std::string rest;
        if (!identifier(rest)) {
            m_pos = start;
            return false;
        }
        skip();
        if (!at('{')) {
            m_pos = start;
            return false;
        }
        ++m_pos;
        name = m_text.substr(start, 1);
        name += rest;
        return true;
    }

    // objectHeader -> (behavior | object | function | property)* -> "}"
    // (called with whitespace skipped).
    bool objectDefinition(Component& out)
    {
        Component component;
        if (!objectHeader(component.name))
            return false;
        for (;;) {
            const std::size_t start = m_pos;
            skip();
            const std::size_t memberStart = m_pos;
            Behavior behavior;
            if (behaviorDefinition(behavior)) {
                component.behaviors.push_back(std::move(behavior));
                continue;
            }
            m_pos = memberStart;
            Component child;
            if (objectDefinition(child)) {
                component.children.append(std::move(child));
                continue;
            }
            m_pos = memberStart;
            Function function;
            if (functionDefinition(function)) {
                component.functions.push_back(std::move(function));
                continue;
            }
            m_pos = memberStart;
            Property property;
            if (propertyMember(property)) {
                component.properties.append(std::move(property));
                continue;
            }
            m_pos = start;
            break;
        }
        expectLiteral("}");
        out = std::move(component);
        return true;
    }

    // identifier "on" -> identifier -> braceBlock; the keyword "function" is
    // no type, so "function onPressed() { }" is a function.
    bool behaviorDefinition(Behavior& out)
    {
        if (!identifier(out.type) || out.type == "function" || !literal("on"))
            return false;
        expectIdentifier(out.target);
        skip();
        if (!braceBlock(out.body))
            throw SyntaxError { m_pos };
        return true;
    }

    // "function" -> identifier -> "(" -> (any - ")")* -> ")" -> braceBlock;
    // whitespace is skipped before each parameter character, a string is
    // kept whole.
    bool functionDefinition(Function& out)
    {
        if (!startsWith("function"))
            return false;
        m_pos += 8;
        expectIdentifier(out.name);
        expectLiteral("(");
        for (;;) {
            skip();
            if (m_pos >= m_text.size() || m_text[m_pos] == ')')
                break;
            if (at('"')) {
                const std::size_t start = m_pos;
                m_pos = stringEnd(m_text, m_pos);
                out.parameters.append(m_text.substr(start, m_pos - start));
                continue;
            }
            out.parameters.push_back(m_text[m_pos++]);
        }
        if (!bracesBalanced(out.parameters) || holdsCommentMarker(out.parameters))
            throw SyntaxError { m_pos };
        expectLiteral(")");
        skip();
        if (!braceBlock(out.body))
            throw SyntaxError { m_pos };
        return true;
    }

    // ("readonly"? "property" identifier identifier) -> (":" -> value)?
    bool propertyDeclaration(Property& out)
    {
        const std::size_t start = m_pos;
        if (literal("readonly")) {
            out.isReadonly = true;
        } else {
            m_pos = start;
        }
        if (!literal("property") || !skippedIdentifier(out.type) || !skippedIdentifier(out.name))
            return false;
        out.isDeclaration = true;
        const std::size_t beforeColon = m_pos;
        if (!literal(":")) {
            m_pos = beforeColon;
            return true;
        }
        Property value;
        if (!propertyValue(value)) {
            skip();
            throw SyntaxError { m_pos };
        }
        takeValue(out, std::move(value));
        return true;
    }

    // identifier -> ":" -> propertyValue
    bool propertyAssignment(Property& out)
    {
        if (!skippedIdentifier(out.name))
            return false;
        expectLiteral(":");
        Property value;
        if (!propertyValue(value)) {
            skip();
            throw SyntaxError { m_pos };
        }
        takeValue(out, std::move(value));
        return true;
    }

    static void takeValue(Property& out, Property&& value)
    {
        out.value = std::move(value.value);
        out.component = std::move(value.component);
        out.array = std::move(value.array);
        out.valueType = value.valueType;
    }

    // ("[" propertyValue*) -> "]"; a value that consumes nothing ends the
    // repetition and is not kept.
    bool arrayLiteral(Array& out)
    {
        if (!at('['))
            return false;
        ++m_pos;
        for (;;) {
            const std::size_t start = m_pos;
            skip();
            const std::size_t valueStart = m_pos;
            Property item;
            if (!propertyValue(item) || m_pos == valueStart) {
                m_pos = start;
                break;
            }
            out.append(std::move(item));
        }
        expectLiteral("]");
        return true;
    }

    // braceBlock | expressionText (called with whitespace skipped).
    bool textValue(std::string& out)
    {
        if (braceBlock(out))
            return true;
        out.clear();
        return expressionText(out);
    }

    // Token: "{" ... its matching "}", no commit; an unclosed comment
    // opener in it is an error.
    bool braceBlock(std::string& out)
    {
        if (!at('{'))
            return false;
        const std::size_t end = m_braces.endOf(m_pos);
        if (end == std::string_view::npos)
            return false;
        if (holdsCommentMarker(m_text.substr(m_pos, end - m_pos)))
            throw SyntaxError { m_pos };
        out.assign(m_text.substr(m_pos, end - m_pos));
        m_pos = end;
        return true;
    }

    bool commentMarker() const { return startsWith("//") || startsWith("/*"); }

    // Token: (!"]" pieces*) -> terminator (";" or a line feed consumed;
    // "]", "}", ",", "//", "/*" looked at); a brace in it must be matched
    // there.
    bool expressionText(std::string& out)
    {
        if (at(']'))
            return false;
        const std::size_t start = m_pos;
        for (;;) {
            if (m_pos >= m_text.size())
                break;
            const char c = m_text[m_pos];
            if (c == '(' || c == '[') {
                bracketGroup();
                continue;
            }
            if (c == '"') {
                stringLiteral(nullptr);
                continue;
            }
            if (c == ';' || c == '\n' || c == '}' || c == ',' || c == ']' || commentMarker())
                break;
            ++m_pos;
        }
        if (m_pos >= m_text.size())
            throw SyntaxError { m_pos };
        out.assign(m_text.substr(start, m_pos - start));
        if (!bracesBalanced(out))
            throw SyntaxError { start };
        const char terminator = m_text[m_pos];
        if (terminator == ';' || terminator == '\n')
            ++m_pos;
        return true;
    }

    // Token: ("(" | "[") -> (any but brackets | stringLiteral | bracketGroup)*
    // -> (")" | "]"). A bracket inside a string does not count.
    void bracketGroup()
    {
        ++m_pos;
        for (;;) {
            if (m_pos >= m_text.size())
                throw SyntaxError { m_pos };
            const char c = m_text[m_pos];
            if (c == ')' || c == ']') {
                ++m_pos;
                return;
            }
            if (c == '(' || c == '[')
                bracketGroup();
            else if (c == '"')
                stringLiteral(nullptr);
            else
                ++m_pos;
        }
    }

    std::string_view m_text;
    BraceMatches m_braces;
    std::size_t m_pos = 0;
};

// The comment grammar: (comment | string | any character)*, leading
// whitespace dropped. Line comments need a line feed after them and block
// comments their "*/"; otherwise their characters stay as text.
bool stripComments(std::string_view text, std::string& out, std::size_t& failure)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    const std::size_t lastLineFeed = text.rfind('\n');
    const std::size_t lastClose = text.rfind("*/");
    out.clear();
    out.reserve(text.size() - i);
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size()) {
            if (text[i + 1] == '/' && lastLineFeed != std::string_view::npos && lastLineFeed > i) {
                i = text.find('\n', i + 2);
                continue;
            }
            if (text[i + 1] == '*' && lastClose != std::string_view::npos && lastClose >= i + 2) {
                i = text.find("*/", i + 2) + 2;
                continue;
            }
        }
        if (c == '"') {
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"')
                i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
            if (i >= text.size()) {
                failure = text.size();
                return false;
            }
            ++i;
            out.append(text.substr(start, i - start));
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return true;
}

void warn(const char* message, const std::string& text)
{
    qWarning().noquote() << message << QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

enum class Outcome { Matched, Mismatched, Failed };

// The steps shared by the three parsing calls: a line feed appended, the
// comments removed, the limits checked, then `read` on the comment-free text.
template <class Read> Outcome readWith(const std::string& input, std::string& error, Read read)
{
    if (input.size() > kMaxDocumentBytes) {
        error = "document larger than " + std::to_string(kMaxDocumentBytes) + " bytes";
        warn("Parsing failed:", error);
        return Outcome::Failed;
    }
    if (input.find('\0') != std::string::npos) {
        error = "document holds a NUL byte";
        warn("Parsing failed:", error);
        return Outcome::Failed;
    }
    std::string text = input;
    text.push_back('\n');
    if (!QmlParser::removeComments(text, error)) {
        warn("Failed to remove comments from input code:", error);
        return Outcome::Failed;
    }
    const std::size_t deep = tooDeep(text);
    if (deep != std::string::npos) {
        error = text.substr(deep);
        warn("Parsing failed:", error);
        return Outcome::Failed;
    }
    try {
        Reader reader(text);
        reader.skip();
        return read(reader) ? Outcome::Matched : Outcome::Mismatched;
    } catch (const SyntaxError& failure) {
        error = text.substr(std::min(failure.position, text.size()));
        warn("Parsing failed:", error);
        return Outcome::Failed;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        warn("Parsing failed:", error);
        return Outcome::Failed;
    }
}

bool settle(Outcome outcome, Property& result)
{
    if (outcome == Outcome::Mismatched)
        result = Property();
    return outcome == Outcome::Matched;
}

} // namespace

bool QmlParser::removeComments(std::string& text, std::string& error)
{
    std::string out;
    std::size_t failure = 0;
    if (!stripComments(text, out, failure)) {
        error = text.substr(std::min(failure, text.size()));
        return false;
    }
    text = std::move(out);
    return true;
}

bool QmlParser::parse(const std::string& text, Component& result, std::string& error) const
{
    Component parsed;
    const Outcome outcome = readWith(text, error, [&parsed](Reader& reader) { return reader.document(parsed); });
    if (outcome == Outcome::Matched)
        result = std::move(parsed);
    return outcome == Outcome::Matched;
}

bool QmlParser::parseProperty(const std::string& text, Property& result, std::string& error) const
{
    Property parsed;
    const Outcome outcome = readWith(text, error, [&parsed](Reader& reader) { return reader.propertyMember(parsed); });
    if (outcome == Outcome::Matched)
        result = std::move(parsed);
    return settle(outcome, result);
}

bool QmlParser::parseAssignment(const std::string& text, Property& result, std::string& error) const
{
    Property parsed;
    const Outcome outcome = readWith(text, error, [&parsed](Reader& reader) { return reader.propertyValue(parsed); });
    if (outcome == Outcome::Matched)
        result = std::move(parsed);
    return settle(outcome, result);
}

} // namespace Serializer
} // namespace ulvoAssignments
