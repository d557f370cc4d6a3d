#pragma once
// The sound engine's own XML: a tree of nodes with a small, lenient reader
// and an exact writer, for patch and instance texts. A node has a name, an
// optional text (an element's text or an attribute's value), a child chain
// (attributes first, then child elements, in document order) and a next
// sibling; it owns its texts, its child chain and every sibling after it.
//
// The reader takes the dialect the writer produces (elements, quoted
// attributes, element text, the five predefined entities, a declaration and
// comments) and never reports a syntax error: malformed input gives a
// smaller tree, or null when no element starts the text. It is bounded: it
// reads at most the given length and stops at a NUL, refuses texts beyond
// kMaxTextBytes and nesting deeper than kMaxDepth (with a log line), and
// works in one pass. Names compare with letter case ignored. Bytes pass
// through unchanged (UTF-8 stays UTF-8; no character references).
//
// Threads: a tree belongs to the thread that builds or reads it.

#include <cstddef>
#include <memory>

class ZqBuffer;

class ZqXML
{
public:
    // Bits of the append flags.
    enum AppendFlags : int { kAttribute = 1, kAsLastChild = 2 };
    static constexpr int kMaxDepth = 64;
    static constexpr long kMaxTextBytes = 16L * 1024 * 1024;

    ZqXML();
    ZqXML(const char* name, const char* text, bool attribute);
    // Destroys the child chain and the following siblings (without recursion
    // along the chains, so long documents cannot exhaust the stack).
    ~ZqXML();
    ZqXML(const ZqXML&) = delete;
    ZqXML& operator=(const ZqXML&) = delete;

    const char* name() const { return m_name.get(); }
    const char* text() const { return m_text.get(); }
    ZqXML* child() const { return m_child; }
    ZqXML* next() const { return m_next; }
    bool isAttribute() const { return m_isAttribute; }

    // A new node with copies of name and text; with kAsLastChild the last of
    // this node's children, else the sibling right after this node. A null
    // name creates nothing.
    ZqXML* appendString(int flags, const char* name, const char* text);
    // appendString with the text printf-expanded from `format` (at most 128
    // characters; a longer one is stored as it is; the text is cut at 1023).
    ZqXML* append(int flags, const char* name, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;

    // The first node named `name` (letter case ignored) in the sibling chain
    // from this node on; with `recursive` each node's children are searched
    // before its next sibling.
    ZqXML* find(const char* name, bool recursive);
    bool is(const char* name) const;

    bool getBool(bool fallback) const;
    int getInt(int fallback) const;
    // Every hexadecimal digit in order ("0x1F" gives 31); the fallback when
    // there is none or the value does not fit in 32 bits.
    int getHex(int fallback) const;
    // "-1.5", "2,5", ".5", "1e3"; the fallback when no number starts the text.
    float getFloat(float fallback) const;
    // Pairs of upper-case hexadecimal digits; null for fewer than 2 characters.
    std::unique_ptr<unsigned char[]> getBinary(int& length) const;
    // Copies at most size − 1 characters into `out` and answers the text.
    const char* getText(char* out, int size) const;
    static std::unique_ptr<char[]> binaryToString(const char* data, int length);

    // The tree of a text (null when no element starts it, or it nests too
    // deep). A length ≤ 0 reads up to the text's NUL.
    static std::unique_ptr<ZqXML> readData(const char* text, int length);
    // The text of this node and its siblings with the declaration (and the
    // comment and encoding when given), lines ending in CR LF, one tab per
    // level; null, length untouched, when this node has no name.
    std::unique_ptr<char[]> writeData(int& length, const char* comment, const char* encoding, bool leavesAsAttributes);

private:
    class Reader;

    bool writtenAsAttribute(bool leavesAsAttributes) const;
    void writeDataRecursive(ZqBuffer& out, int depth, bool leavesAsAttributes) const;
    static void writeItem(ZqBuffer& out, const char* text);
    static void destroyChain(ZqXML* first);
    void appendChild(ZqXML* node);

    std::unique_ptr<char[]> m_name;
    std::unique_ptr<char[]> m_text;
    ZqXML* m_child = nullptr; // owned, with its siblings
    ZqXML* m_next = nullptr; // owned, with its siblings
    ZqXML* m_lastChild = nullptr; // a node of the child chain at or before its end (nodes are never removed)
    bool m_isAttribute = false;
};
