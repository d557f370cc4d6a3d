#include "legacy/util.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

void appendUtf16(std::wstring& out, std::uint32_t c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<wchar_t>(c);
    }
}

std::wstring replaceAll(const std::wstring& text, wchar_t from, wchar_t to)
{
    std::wstring result = text;
    for (auto& c : result)
        if (c == from)
            c = to;
    return result;
}

} // namespace

std::wstring Util::getSeparator()
{
    return L"/";
}

std::string Util::getSeparatorUTF8()
{
    return "/";
}

std::wstring Util::convertSeparatorToSlash(const std::wstring& text)
{
    return replaceAll(text, L'\\', L'/');
}

std::wstring Util::convertSlashToSeparator(const std::wstring& text)
{
    return replaceAll(text, L'/', L'\\');
}

std::wstring Util::delDriveLetter(const std::wstring& text)
{
    // Three searches for "/", each from after the previous hit; a search that
    // finds nothing starts the next one (or the result) from the beginning.
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t hit = text.find(L'/', from);
        from = hit == std::wstring::npos ? 0 : hit + 1;
    }
    return text.substr(from);
}

void Util::divPathAndFileName(const std::wstring& path, std::wstring& folder, std::wstring& file)
{
    const std::size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) {
        folder.clear();
        file = path;
        return;
    }
    folder = path.substr(0, slash);
    file = path.substr(slash);
}

bool Util::CalculateCRC32(unsigned* result, unsigned start, const std::uint8_t* data, int length)
{
    if (!result || !data || length <= 0)
        return false;
    const auto& table = crcTable();
    std::uint32_t r = start;
    for (int i = 0; i < length; ++i)
        r = (r << 8) ^ table[((r >> 24) ^ data[i]) & 0xFF];
    *result = r;
    return true;
}

bool Util::deleteDirectoryBytes(const std::string& given)
{
    // Without trailing slashes, so that a link named here is not followed.
    std::string folder = given;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link in the folder's place is removed as a link; what it names stays.
        struct stat info {
        };
        return ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::unlink(folder.c_str()) == 0;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {
            };
            isFolder = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        // A link to a folder is removed as a link, never followed.
        if (isFolder)
            deleteDirectoryBytes(path);
        else
            ::unlink(path.c_str());
    }
    ::closedir(dir);
    return ::rmdir(folder.c_str()) == 0;
}

bool Util::DeleteDirectory(const std::wstring& folder)
{
    return deleteDirectoryBytes(WStringToString(folder));
}

void Util::createFoldersAlong(const std::string& path)
{
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash + 1);
        ::mkdir(prefix.c_str(), 0755); // an existing or refused folder is passed over
    }
}

bool Util::checkExistenceOfFolder(const std::wstring& path)
{
    createFoldersAlong(WStringToString(path));
    return true;
}

std::string Util::WStringToString(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const std::uint32_t low = static_cast<std::uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            appendUtf8(out, kReplacement);
        else
            appendUtf8(out, c);
    }
    return out;
}

std::wstring Util::StringToWString(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        std::uint32_t c = 0;
        std::size_t length = 0;
        std::uint32_t least = 0;
        if (b < 0x80) {
            c = b, length = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F, length = 2, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F, length = 3, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07, length = 4, least = 0x10000;
        } else {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < length && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
            c = (c << 6) | (p[i + k] & 0x3F);
        if (k < length || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // One replacement for the bytes that were taken as one bad sequence.
            appendUtf16(out, kReplacement);
            i += k;
            continue;
        }
        appendUtf16(out, c);
        i += length;
    }
    return out;
}

std::string Util::CHARToString(const char* text)
{
    return text ? std::string(text) : std::string();
}

std::string Util::WCHARToString(const wchar_t* text)
{
    return text ? WStringToString(text) : std::string();
}

std::string Util::stringString(const std::string& text)
{
    return text;
}
