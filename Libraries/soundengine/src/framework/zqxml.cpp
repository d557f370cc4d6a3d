#include "soundengine/framework/zqxml.h"

#include "soundengine/framework/zqbuffer.h"
#include "soundengine/framework/zqlog.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

std::unique_ptr<char[]> copyOf(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length + 1);
    return copy;
}

bool sameName(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (;; ++a, ++b) {
        if ((*a | 0x20) != (*b | 0x20))
            return false;
        if (!*a)
            return !*b;
    }
}

// Stop characters of the three item modes.
bool stopsName(char c)
{
    switch (c) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '"':
    case '\'':
    case '/':
    case '<':
    case '=':
    case '>':
        return true;
    default:
        return false;
    }
}

bool stopsValue(char c)
{
    return c == '"' || c == '\'' || c == '<' || c == '=' || c == '>';
}

} // namespace

// One pass over a bounded text.
class ZqXML::Reader
{
public:
    Reader(const char* text, size_t length)
        : m_s(text)
        , m_n(length)
    {
    }

    bool tooDeep() const { return m_tooDeep; }

    // One level from position i: its chain of elements. Returns at a closing
    // tag (i on its '>'), at the end of the text, or, at the outermost level,
    // once the first element is complete.
    ZqXML* level(size_t& i, int depth, bool outermost)
    {
        ZqXML* first = nullptr;
        ZqXML* last = nullptr;
        while (i < m_n && !m_tooDeep) {
            if (m_s[i] != '<' || i + 1 >= m_n) {
                ++i;
                continue;
            }
            const char d = m_s[i + 1];
            if (d == '!' || d == '?') {
                i = after('>', i + 2);
                continue;
            }
            if (d == '/') {
                i = at('>', i + 2);
                return first;
            }
            ++i; // past '<'
            std::unique_ptr<char[]> name;
            const size_t nameLength = item(name, i, Mode::Name);
            if (nameLength == 0) {
                ++i;
                continue;
            }
            i += nameLength;
            auto* element = new ZqXML;
            element->m_name = std::move(name);
            (last ? last->m_next : first) = element;
            last = element;
            readElement(*element, i, depth);
            if (outermost)
                return first; // the first element is the document
        }
        return first;
    }

private:
    enum class Mode { Name, Value, Text };

    // Attributes, text and children of an element whose name ends at i.
    void readElement(ZqXML& element, size_t& i, int depth)
    {
        ZqXML* lastChild = nullptr;
        auto link = [&element, &lastChild](ZqXML* node) {
            (lastChild ? lastChild->m_next : element.m_child) = node;
            lastChild = node;
            while (lastChild->m_next)
                lastChild = lastChild->m_next;
            element.m_lastChild = lastChild;
        };
        while (i < m_n && m_s[i] != '>') {
            std::unique_ptr<char[]> name;
            const size_t nameLength = item(name, i, Mode::Name);
            if (nameLength == 0) {
                ++i;
                continue;
            }
            i += nameLength;
            auto* attribute = new ZqXML;
            attribute->m_name = std::move(name);
            attribute->m_isAttribute = true;
            if (i < m_n && m_s[i] == '=')
                i = i + 2 <= m_n ? i + 2 : m_n; // the sign and the opening quote
            i += item(attribute->m_text, i, Mode::Value);
            link(attribute);
        }
        if (i >= m_n)
            return;
        // At '>'.
        if (i > 0 && m_s[i - 1] == '/') {
            ++i;
            return;
        }
        ++i;
        while (i < m_n && (m_s[i] == '\t' || m_s[i] == '\n' || m_s[i] == '\r'))
            ++i;
        if (i < m_n && m_s[i] != '<')
            i += item(element.m_text, i, Mode::Text);
        if (i < m_n && m_s[i] == '<') {
            if (depth + 1 >= kMaxDepth) {
                m_tooDeep = true;
                return;
            }
            if (ZqXML* children = level(i, depth + 1, false))
                link(children);
            if (i < m_n)
                ++i; // past the closing tag's '>'
        }
    }

    // The position of the next `c` from `from`, or the end.
    size_t at(char c, size_t from) const
    {
        if (from >= m_n)
            return m_n;
        const void* found = std::memchr(m_s + from, c, m_n - from);
        return found ? static_cast<size_t>(static_cast<const char*>(found) - m_s) : m_n;
    }
    size_t after(char c, size_t from) const
    {
        const size_t position = at(c, from);
        return position < m_n ? position + 1 : m_n;
    }

    // Reads one item at i in `mode`: the count of characters it spans, and
    // in `out` a copy with the entities replaced (null when empty).
    size_t item(std::unique_ptr<char[]>& out, size_t i, Mode mode) const
    {
        size_t end = i;
        if (mode == Mode::Text)
            end = at('<', i);
        else if (mode == Mode::Value)
            while (end < m_n && !stopsValue(m_s[end]))
                ++end;
        else
            while (end < m_n && !stopsName(m_s[end]))
                ++end;
        const size_t length = end - i;
        if (length == 0) {
            out.reset();
            return 0;
        }
        const char* source = m_s + i;
        out.reset(new char[length + 1]);
        char* write = out.get();
        for (size_t j = 0; j < length;) {
            if (source[j] != '&' || j + 3 >= length) {
                *write++ = source[j++];
                continue;
            }
            // Only the first one or two letters decide.
            size_t consumed = 1;
            char replaced = '&';
            switch (source[j + 1]) {
            case 'a':
                if (source[j + 2] == 'p') {
                    replaced = '\'';
                    consumed = 6;
                } else {
                    consumed = 5;
                }
                break;
            case 'g':
                replaced = '>';
                consumed = 4;
                break;
            case 'l':
                replaced = '<';
                consumed = 4;
                break;
            case 'q':
                replaced = '"';
                consumed = 6;
                break;
            default:
                break;
            }
            *write++ = replaced;
            j = j + consumed < length ? j + consumed : length;
        }
        *write = '\0';
        return length;
    }

    const char* const m_s;
    const size_t m_n;
    bool m_tooDeep = false;
};

// --- nodes ----------------------------------------------------------------------------

ZqXML::ZqXML() = default;

ZqXML::ZqXML(const char* name, const char* text, bool attribute)
    : m_name(copyOf(name))
    , m_text(copyOf(text))
    , m_isAttribute(attribute)
{
}

ZqXML::~ZqXML()
{
    destroyChain(m_child);
    destroyChain(m_next);
}

void ZqXML::destroyChain(ZqXML* first)
{
    if (!first)
        return;
    std::vector<ZqXML*> pending { first };
    while (!pending.empty()) {
        ZqXML* node = pending.back();
        pending.pop_back();
        if (node->m_child)
            pending.push_back(node->m_child);
        if (node->m_next)
            pending.push_back(node->m_next);
        node->m_child = nullptr;
        node->m_next = nullptr;
        delete node;
    }
}

void ZqXML::appendChild(ZqXML* node)
{
    ZqXML* last = m_lastChild ? m_lastChild : m_child;
    if (!last) {
        m_child = node;
    } else {
        while (last->m_next)
            last = last->m_next;
        last->m_next = node;
    }
    m_lastChild = node;
}

ZqXML* ZqXML::appendString(int flags, const char* name, const char* text)
{
    if (!name)
        return nullptr;
    auto* node = new ZqXML(name, text, (flags & kAttribute) != 0);
    if (flags & kAsLastChild) {
        appendChild(node);
    } else {
        node->m_next = m_next;
        m_next = node;
    }
    return node;
}

ZqXML* ZqXML::append(int flags, const char* name, const char* format, ...)
{
    if (!format)
        return appendString(flags, name, nullptr);
    if (std::strlen(format) > 128)
        return appendString(flags, name, format);
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return appendString(flags, name, text);
}

ZqXML* ZqXML::find(const char* name, bool recursive)
{
    if (!name)
        return nullptr;
    for (ZqXML* node = this; node; node = node->m_next) {
        if (sameName(node->name(), name))
            return node;
        if (recursive && node->m_child) {
            if (ZqXML* found = node->m_child->find(name, true))
                return found;
        }
    }
    return nullptr;
}

bool ZqXML::is(const char* name) const
{
    return sameName(this->name() ? this->name() : "", name);
}

bool ZqXML::getBool(bool fallback) const
{
    const char* t = text();
    if (!t)
        return fallback;
    if (t[0] == 'T' || t[0] == 't' || t[0] == '1')
        return true;
    if ((t[0] == 'O' || t[0] == 'o') && (t[1] == 'N' || t[1] == 'n'))
        return true;
    return fallback;
}

int ZqXML::getInt(int fallback) const
{
    const char* p = text();
    if (!p)
        return fallback;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return fallback;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0') > 0x80000000LL ? 0x80000000LL : value * 10 + (*p - '0');
    value = negative ? -value : value;
    return static_cast<int>(value > 0x7FFFFFFFLL ? 0x7FFFFFFFLL : value);
}

int ZqXML::getHex(int fallback) const
{
    const char* p = text();
    if (!p)
        return fallback;
    std::uint64_t value = 0;
    bool any = false;
    for (; *p; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        if (digit < 0)
            continue;
        any = true;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull)
            return fallback; // does not fit in 32 bits
    }
    return any ? static_cast<int>(static_cast<std::uint32_t>(value)) : fallback;
}

namespace
{

// Sign, digits, then a fraction after '.' or ','; false when no digit came.
bool readDecimal(const char*& p, double& value)
{
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    bool digits = false;
    value = 0.0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10.0 + (*p - '0');
        digits = true;
    }
    if ((*p == '.' || *p == ',') && p[1] >= '0' && p[1] <= '9') {
        ++p;
        double weight = 0.1;
        for (; *p >= '0' && *p <= '9'; ++p) {
            value += (*p - '0') * weight;
            weight *= 0.1;
        }
        digits = true;
    }
    if (negative)
        value = -value;
    return digits;
}

} // namespace

float ZqXML::getFloat(float fallback) const
{
    const char* p = text();
    if (!p)
        return fallback;
    while (*p == ' ' || *p == '\t')
        ++p;
    double value = 0.0;
    if (!readDecimal(p, value))
        return fallback;
    if (*p == 'e' || *p == 'E') {
        ++p;
        double exponent = 0.0;
        if (readDecimal(p, exponent))
            value *= std::pow(10.0, exponent < -400.0 ? -400.0 : exponent > 400.0 ? 400.0 : exponent);
    }
    return static_cast<float>(value);
}

std::unique_ptr<unsigned char[]> ZqXML::getBinary(int& length) const
{
    const char* t = text();
    const size_t characters = t ? std::strlen(t) : 0;
    length = 0;
    if (characters < 2 || characters / 2 > static_cast<size_t>(kMaxTextBytes))
        return nullptr;
    length = static_cast<int>(characters / 2);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(length)]);
    auto digit = [](char c) { return c < ':' ? c - 48 : c - 55; };
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>((digit(t[2 * i]) * 16 + digit(t[2 * i + 1])) & 0xFF);
    return bytes;
}

const char* ZqXML::getText(char* out, int size) const
{
    if (out && size > 0) {
        const char* t = text() ? text() : "";
        std::snprintf(out, static_cast<size_t>(size), "%s", t);
    }
    return text();
}

std::unique_ptr<char[]> ZqXML::binaryToString(const char* data, int length)
{
    if (!data)
        return nullptr;
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    std::unique_ptr<char[]> text(new char[2 * n + 1]);
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 0x0F];
    }
    text[2 * n] = '\0';
    return text;
}

// --- reading and writing ------------------------------------------------------------------------

std::unique_ptr<ZqXML> ZqXML::readData(const char* text, int length)
{
    if (!text)
        return nullptr;
    // The text ends at the length given, or at its NUL, whichever comes first.
    const size_t limit = length > 0 ? static_cast<size_t>(length) : static_cast<size_t>(kMaxTextBytes) + 1;
    const void* nul = std::memchr(text, '\0', limit);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : limit;
    if (n > static_cast<size_t>(kMaxTextBytes)) {
        ZqLOG(0, "XML text of more than %ld bytes refused", kMaxTextBytes);
        return nullptr;
    }
    size_t i = 0;
    while (i < n && (text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == ' '))
        ++i;
    if (i < n && text[i] != '<')
        return nullptr;
    Reader reader(text, n);
    size_t position = 0;
    std::unique_ptr<ZqXML> root(reader.level(position, 0, true));
    if (reader.tooDeep()) {
        ZqLOG(0, "XML nested deeper than %d levels refused", kMaxDepth);
        return nullptr;
    }
    return root;
}

bool ZqXML::writtenAsAttribute(bool leavesAsAttributes) const
{
    return !m_child && m_text && (m_isAttribute || leavesAsAttributes);
}

void ZqXML::writeItem(ZqBuffer& out, const char* text)
{
    if (!text)
        return;
    if (!std::strpbrk(text, "\"&'<>")) {
        out.write(text, static_cast<int>(std::strlen(text)));
        return;
    }
    const char* run = text;
    for (const char* p = text;; ++p) {
        const char* entity = nullptr;
        switch (*p) {
        case '"':
            entity = "&quot;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            break;
        }
        if (!entity && *p)
            continue;
        out.write(run, static_cast<int>(p - run));
        if (!entity)
            return;
        out.write(entity, static_cast<int>(std::strlen(entity)));
        run = p + 1;
    }
}

void ZqXML::writeDataRecursive(ZqBuffer& out, int depth, bool leavesAsAttributes) const
{
    static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    auto indent = [&out](int tabs) {
        for (; tabs > 0; tabs -= 16)
            out.write(kTabs, tabs < 16 ? tabs : 16);
    };
    for (const ZqXML* node = this; node && node->name(); node = node->m_next) {
        if (depth > 0 && node->writtenAsAttribute(leavesAsAttributes))
            continue;
        indent(depth);
        out.write("<", 1);
        out.write(node->name(), static_cast<int>(std::strlen(node->name())));
        bool childElements = false;
        for (const ZqXML* c = node->m_child; c && c->name(); c = c->m_next) {
            if (!c->writtenAsAttribute(leavesAsAttributes)) {
                childElements = true;
                continue;
            }
            out.write(" ", 1);
            out.write(c->name(), static_cast<int>(std::strlen(c->name())));
            out.write("=\"", 2);
            writeItem(out, c->text());
            out.write("\"", 1);
        }
        if (!node->text() && !childElements) {
            out.write("/>\r\n", 4);
            continue;
        }
        out.write(">", 1);
        if (node->text()) {
            if (childElements) {
                out.write("\r\n", 2);
                indent(depth + 1);
            }
            writeItem(out, node->text());
        }
        if (childElements) {
            out.write("\r\n", 2);
            node->m_child->writeDataRecursive(out, depth + 1, leavesAsAttributes);
            indent(depth);
        }
        out.write("</", 2);
        out.write(node->name(), static_cast<int>(std::strlen(node->name())));
        out.write(">\r\n", 3);
    }
}

std::unique_ptr<char[]> ZqXML::writeData(
    int& length, const char* comment, const char* encoding, bool leavesAsAttributes)
{
    if (!name())
        return nullptr;
    ZqBuffer out(1024);
    out.write("<?xml version=\"1.0\"", 19);
    if (encoding && *encoding) {
        out.write(" encoding=\"", 11);
        out.write(encoding, static_cast<int>(std::strlen(encoding)));
        out.write("\"", 1);
    }
    out.write("?>\r\n", 4);
    if (comment && *comment) {
        out.write("<!-- ", 5);
        out.write(comment, static_cast<int>(std::strlen(comment)));
        out.write(" -->\r\n", 6);
    }
    writeDataRecursive(out, 0, leavesAsAttributes);
    int written = 0;
    std::unique_ptr<char[]> text(out.takeData(&written));
    length = written;
    return text;
}
