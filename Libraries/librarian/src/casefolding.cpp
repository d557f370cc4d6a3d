#include "librarian/casefolding.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace librarian::casefolding
{

namespace
{

// An ill-formed byte b (0x80 to 0xFF) reads as kIllFormed + b: a lone
// surrogate, which no well-formed text holds.
constexpr char32_t kIllFormed = 0xDC00;

bool isIllFormedByte(char32_t character)
{
    return character >= kIllFormed + 0x80 && character <= kIllFormed + 0xFF;
}

void encode(char32_t character, std::string& out)
{
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (isIllFormedByte(character)) {
        out += static_cast<char>(character - kIllFormed);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (character >> 18));
        out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

char32_t foldAscii(unsigned char byte)
{
    return static_cast<unsigned>(byte - 'A') < 26u ? static_cast<char32_t>(byte + ('a' - 'A')) : byte;
}

// next() with ASCII read in place.
char32_t nextQuickly(const char*& position, const char* end)
{
    const auto byte = static_cast<unsigned char>(*position);
    if (byte < 0x80) {
        ++position;
        return foldAscii(byte);
    }
    return next(position, end);
}

// The first position from `position` on that can begin a character
// folding to `first`: an ASCII byte that folds to it, or any byte of a
// longer character. Eight ASCII bytes are passed over at a time.
const char* skipToCandidate(const char* position, const char* end, char32_t first)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    const bool ascii = first < 0x80;
    const bool letter = first - U'a' < 26u;
    const std::uint64_t wanted = ascii ? kOnes * first : 0;
    const std::uint64_t caseBit = letter ? kOnes * 0x20 : 0;
    while (end - position >= 8) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, position, sizeof bytes);
        // A zero byte of `difference` is a byte that folds to `first`.
        const std::uint64_t difference = (bytes | caseBit) ^ wanted;
        const std::uint64_t zeroByte = ascii ? (difference - kOnes) & ~difference : 0;
        if ((bytes | zeroByte) & kHighBits)
            break;
        position += 8;
    }
    while (position < end && static_cast<unsigned char>(*position) < 0x80
        && foldAscii(static_cast<unsigned char>(*position)) != first)
        ++position;
    return position;
}

// Releases a buffer grown for a long text once a match is done.
constexpr std::size_t kKeptBufferCharacters = 1 << 14;

} // namespace

char32_t decode(const char*& position, const char* end)
{
    const auto* at = reinterpret_cast<const unsigned char*>(position);
    const unsigned char lead = at[0];
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    // The well-formed sequences (no overlong forms, no surrogates, nothing
    // above U+10FFFF): the second byte's range depends on the first.
    std::ptrdiff_t length = 0;
    char32_t character = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
    bool wellFormed = length > 0 && end - position >= length && at[1] >= low && at[1] <= high;
    for (std::ptrdiff_t i = 2; wellFormed && i < length; ++i)
        wellFormed = (at[i] & 0xC0) == 0x80;
    if (!wellFormed) {
        ++position;
        return kIllFormed + lead;
    }
    for (std::ptrdiff_t i = 1; i < length; ++i)
        character = (character << 6) | (at[i] & 0x3F);
    position += length;
    return character;
}

char32_t fold(char32_t character)
{
    if (character < 0x80)
        return foldAscii(static_cast<unsigned char>(character));
    if (isIllFormedByte(character))
        return character;
    return QChar::toCaseFolded(static_cast<uint>(character));
}

char32_t next(const char*& position, const char* end)
{
    return fold(decode(position, end));
}

std::string fold(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    const char* position = text.data();
    const char* const end = position + text.size();
    while (position < end)
        encode(next(position, end), folded);
    return folded;
}

bool contains(std::string_view text, std::string_view word)
{
    const std::string folded = fold(text);
    const std::string wanted = fold(word);
    return std::search(folded.begin(), folded.end(), std::boyer_moore_searcher(wanted.begin(), wanted.end()))
        != folded.end();
}

// ---------------------------------------------------------------------------
// LikePattern

LikePattern::LikePattern(std::string_view pattern, char32_t escape)
    : _escape(escape)
{
    // An escape character that is a wildcard is only the escape character.
    const bool anyRun = escape != U'%';
    const bool anyOne = escape != U'_';
    _parts.emplace_back();
    const char* position = pattern.data();
    const char* const end = position + pattern.size();
    while (position < end) {
        const char32_t character = decode(position, end);
        Part& part = _parts.back();
        if (escape != 0 && character == escape) {
            if (position == end) {
                _never = true;
                break;
            }
            part.characters.push_back(next(position, end));
        } else if (anyRun && character == U'%') {
            _parts.emplace_back();
        } else if (anyOne && character == U'_') {
            part.characters.push_back(kAnyOne);
            part.withAnyOne = true;
        } else {
            part.characters.push_back(fold(character));
        }
    }
    for (Part& part : _parts)
        prepare(part);
    _streaming = _parts.size() > 1 && _parts.back().characters.empty()
        && std::none_of(_parts.begin() + 1, _parts.end(), [](const Part& part) { return part.withAnyOne; });
}

void LikePattern::prepare(Part& part)
{
    if (part.withAnyOne)
        return;
    const std::vector<char32_t>& characters = part.characters;
    part.failure.assign(characters.size(), 0);
    std::size_t border = 0;
    for (std::size_t i = 1; i < characters.size(); ++i) {
        while (border > 0 && characters[i] != characters[border])
            border = part.failure[border - 1];
        if (characters[i] == characters[border])
            ++border;
        part.failure[i] = border;
    }
}

bool LikePattern::matchesAt(const Part& part, const char32_t* at)
{
    for (std::size_t i = 0; i < part.characters.size(); ++i)
        if (part.characters[i] != kAnyOne && part.characters[i] != at[i])
            return false;
    return true;
}

std::size_t LikePattern::find(const Part& part, const std::vector<char32_t>& text, std::size_t from, std::size_t to)
{
    const std::vector<char32_t>& characters = part.characters;
    const std::size_t length = characters.size();
    if (length == 0)
        return from;
    if (to - from < length)
        return to;
    if (part.withAnyOne) {
        for (std::size_t at = from; at + length <= to; ++at)
            if (matchesAt(part, text.data() + at))
                return at;
        return to;
    }
    std::size_t matched = 0;
    for (std::size_t i = from; i < to; ++i) {
        while (matched > 0 && characters[matched] != text[i])
            matched = part.failure[matched - 1];
        if (characters[matched] == text[i] && ++matched == length)
            return i + 1 - length;
    }
    return to;
}

bool LikePattern::skipPast(const Part& part, const char*& position, const char* end)
{
    const std::vector<char32_t>& characters = part.characters;
    const std::size_t length = characters.size();
    if (length == 0)
        return true;
    const char32_t first = characters.front();
    std::size_t matched = 0;
    while (position < end) {
        // Before a match begins, ASCII that cannot begin it is passed over in
        // place (any other character is read: it may fold to anything).
        if (matched == 0) {
            position = skipToCandidate(position, end, first);
            if (position == end)
                return false;
        }
        const char32_t character = nextQuickly(position, end);
        while (matched > 0 && characters[matched] != character)
            matched = part.failure[matched - 1];
        if (characters[matched] == character && ++matched == length)
            return true;
    }
    return false;
}

bool LikePattern::matches(std::string_view text)
{
    if (_never)
        return false;
    if (_streaming)
        return matchesStreaming(text);
    const bool matched = matchesBuffered(text);
    if (_folded.capacity() > kKeptBufferCharacters)
        std::vector<char32_t>().swap(_folded);
    return matched;
}

bool LikePattern::matchesStreaming(std::string_view text) const
{
    const char* position = text.data();
    const char* const end = position + text.size();
    for (const char32_t wanted : _parts.front().characters) {
        if (position == end)
            return false;
        const char32_t character = nextQuickly(position, end);
        if (wanted != kAnyOne && wanted != character)
            return false;
    }
    for (std::size_t i = 1; i + 1 < _parts.size(); ++i)
        if (!skipPast(_parts[i], position, end))
            return false;
    return true;
}

bool LikePattern::matchesBuffered(std::string_view text)
{
    _folded.clear();
    const char* position = text.data();
    const char* const end = position + text.size();
    while (position < end)
        _folded.push_back(nextQuickly(position, end));
    const std::size_t length = _folded.size();

    const Part& first = _parts.front();
    if (_parts.size() == 1)
        return length == first.characters.size() && matchesAt(first, _folded.data());
    if (first.characters.size() > length || !matchesAt(first, _folded.data()))
        return false;
    std::size_t from = first.characters.size();
    // The last part lies at the end; the others, leftmost first, before it.
    const Part& last = _parts.back();
    if (last.characters.size() > length - from)
        return false;
    const std::size_t to = length - last.characters.size();
    if (!matchesAt(last, _folded.data() + to))
        return false;
    for (std::size_t i = 1; i + 1 < _parts.size(); ++i) {
        const Part& part = _parts[i];
        const std::size_t at = find(part, _folded, from, to);
        if (at + part.characters.size() > to)
            return false;
        from = at + part.characters.size();
    }
    return true;
}

} // namespace librarian::casefolding
