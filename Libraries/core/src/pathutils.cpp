#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace ulvoUtils
{
namespace path
{

namespace
{

// Where the run of valid UTF-8 that starts at `from` ends (shortest forms,
// no surrogates, at most U+10FFFF).
std::size_t validUtf8Length(std::string_view bytes, std::size_t from)
{
    std::size_t i = from;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else
            return i;
        if (i + length > bytes.size())
            return i;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return i;
        }
        i += length;
    }
    return i;
}

constexpr std::uint8_t kMappedLead0 = 0xEF;
constexpr std::uint8_t kMappedLead1 = 0x80;
constexpr std::uint8_t kTrailingSpace = 0xA8;
constexpr std::uint8_t kTrailingFullStop = 0xA9;

const ByteBiMap& characterMap()
{
    static const ByteBiMap map = [] {
        std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> special = { { 0x22, 0xA0 }, { 0x2A, 0xA1 },
            { 0x3A, 0xA2 }, { 0x3C, 0xA3 }, { 0x3E, 0xA4 }, { 0x3F, 0xA5 }, { 0x5C, 0xA6 }, { 0x7C, 0xA7 } };
        ByteBiMap m = makeBiMap(special);
        for (std::uint8_t c = 0x01; c <= 0x1F; ++c) {
            const auto right = static_cast<std::uint8_t>(0x80 + c);
            m.leftToRight[c] = right;
            m.rightToLeft[right] = c;
        }
        return m;
    }();
    return map;
}

bool startsWith(const QString& path, const char* prefix)
{
    return path.startsWith(QLatin1String(prefix), Qt::CaseSensitive);
}

// The text up to (not including) the "/" that ends the element after the one
// ending at `firstSlash`; the whole path when there is none.
QString upToNextSlash(const QString& path, int from, int slashesToSkip)
{
    int position = from - 1;
    for (int i = 0; i <= slashesToSkip; ++i) {
        position = path.indexOf(QLatin1Char('/'), position + 1);
        if (position < 0)
            return path;
    }
    return path.left(position);
}

} // namespace

ByteBiMap makeBiMap(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> pairs)
{
    ByteBiMap map;
    for (const auto& [left, right] : pairs) {
        map.leftToRight[left] = right;
        map.rightToLeft[right] = left;
    }
    return map;
}

std::string transformMacSpecificCharactersToUnicodeInName(const std::string& name)
{
    const ByteBiMap& map = characterMap();
    std::string result;
    result.reserve(name.size() + 8);
    for (const char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (const std::uint8_t right = map.leftToRight[byte]) {
            result.push_back(static_cast<char>(kMappedLead0));
            result.push_back(static_cast<char>(kMappedLead1));
            result.push_back(static_cast<char>(right));
        } else {
            result.push_back(c);
        }
    }
    if (!result.empty() && (result.back() == ' ' || result.back() == '.')) {
        const std::uint8_t last = result.back() == ' ' ? kTrailingSpace : kTrailingFullStop;
        result.back() = static_cast<char>(kMappedLead0);
        result.push_back(static_cast<char>(kMappedLead1));
        result.push_back(static_cast<char>(last));
    }
    return result;
}

std::string transformMacSpecificCharactersToUnicode(const std::string& path)
{
    if (path.empty())
        return path;

    std::string result;
    result.reserve(path.size() + 16);
    bool firstNonEmpty = true;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string element = path.substr(start, end - start);

        bool keep = element.empty() || element == "." || element == "..";
        if (!element.empty()) {
            if (firstNonEmpty && element.back() == ':')
                keep = true;
            firstNonEmpty = false;
        }
        result += keep ? element : transformMacSpecificCharactersToUnicodeInName(element);
        if (end < path.size())
            result.push_back('/');
        start = end + 1;
    }
    return result;
}

QString transformMacSpecificCharactersToUnicode(const QString& path)
{
    return QString::fromStdString(transformMacSpecificCharactersToUnicode(path.toStdString()));
}

std::string transformMacSpecificCharactersFromUnicode(const std::string& path)
{
    const ByteBiMap& map = characterMap();
    std::string result;
    result.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        if (i + 2 < path.size() && static_cast<std::uint8_t>(path[i]) == kMappedLead0
            && static_cast<std::uint8_t>(path[i + 1]) == kMappedLead1) {
            const auto third = static_cast<std::uint8_t>(path[i + 2]);
            char plain = 0;
            if (const std::uint8_t left = map.rightToLeft[third])
                plain = static_cast<char>(left);
            else if (third == kTrailingFullStop)
                plain = '.';
            else if (third == kTrailingSpace)
                plain = ' ';
            if (plain != 0) {
                result.push_back(plain);
                i += 3;
                continue;
            }
        }
        result.push_back(path[i]);
        ++i;
    }
    return result;
}

QString transformMacSpecificCharactersFromUnicode(const QString& path)
{
    // Only U+F000..U+F03F are mapped back (UTF-8 kMappedLead0 kMappedLead1
    // xx); without them, without a surrogate the UTF-8 round trip could
    // change and without a leading byte-order mark (which reading UTF-8
    // drops), the path is its own answer (every track load asks).
    const bool leadingByteOrderMark = path.startsWith(QChar(0xFEFF));
    const bool nothingToMap = !leadingByteOrderMark && std::none_of(path.begin(), path.end(), [](QChar c) {
        const char16_t unit = c.unicode();
        return (unit >= 0xD800 && unit <= 0xDFFF) || (unit >= 0xF000 && unit <= 0xF03F);
    });
    if (nothingToMap)
        return path;
    return QString::fromStdString(transformMacSpecificCharactersFromUnicode(path.toStdString()));
}

std::vector<std::string> alternativeSpellings(const std::string& path)
{
    std::vector<std::string> spellings;
    const bool ascii
        = std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || !isValidUtf8(path))
        return spellings;
    const QString text = QString::fromStdString(path);
    for (std::string spelling :
        { transformMacSpecificCharactersFromUnicode(path), text.normalized(QString::NormalizationForm_C).toStdString(),
            text.normalized(QString::NormalizationForm_D).toStdString() })
        if (spelling != path && std::find(spellings.begin(), spellings.end(), spelling) == spellings.end())
            spellings.push_back(std::move(spelling));
    return spellings;
}

bool isValidUtf8(std::string_view bytes)
{
    return validUtf8Length(bytes, 0) == bytes.size();
}

std::string escapedForDisplay(const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    const auto isControl = [](unsigned char byte) { return byte < 0x20 || byte == 0x7f; };
    while (i < bytes.size()) {
        const std::size_t valid = validUtf8Length(bytes, i);
        for (; i < valid && !isControl(static_cast<unsigned char>(bytes[i])); ++i)
            text += bytes[i];
        if (i < bytes.size()) {
            // A byte that is not UTF-8, or a control character (a newline
            // would break a log line apart).
            const auto byte = static_cast<unsigned char>(bytes[i++]);
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
        }
    }
    return text;
}

bool existsExactly(const std::string& path)
{
    struct stat status {
    };
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

std::string existingSpelling(const std::string& path)
{
    if (existsExactly(path))
        return path;
    for (const std::string& spelling : alternativeSpellings(path))
        if (existsExactly(spelling))
            return spelling;
    return {};
}

QString lastPathElement(const QString& path)
{
    QString p = path;
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString popFrontElement(QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int slash = path.indexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString front = path.left(slash);
        path.remove(0, slash);
        return front;
    }
    const QString front = path;
    path.clear();
    return front;
}

namespace
{
std::mutex& additionalRootsMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList& additionalRoots()
{
    static QStringList roots;
    return roots;
}

QString withoutTrailingSlash(QString root)
{
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}
} // namespace

void setAdditionalDeviceRoots(const QStringList& roots)
{
    QStringList cleaned;
    for (const QString& root : roots)
        if (root.startsWith(QLatin1Char('/')) && root != QLatin1String("/"))
            cleaned.append(withoutTrailingSlash(root));
    std::lock_guard<std::mutex> lock(additionalRootsMutex());
    additionalRoots() = cleaned;
}

QStringList getAdditionalDeviceRoots()
{
    std::lock_guard<std::mutex> lock(additionalRootsMutex());
    return additionalRoots();
}

QStringList getDeviceRoots()
{
    QStringList roots = getAdditionalDeviceRoots();
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty() && !user.contains(QLatin1Char('/'))) {
        roots.append(QStringLiteral("/media/") + user);
        roots.append(QStringLiteral("/run/media/") + user);
    }
    roots.append(QStringLiteral("/mnt"));
    return roots;
}

QString getRootFromPath(const QString& path)
{
    for (const QString& root : getAdditionalDeviceRoots()) {
        if (path.size() > root.size() + 1 && path.startsWith(root) && path.at(root.size()) == QLatin1Char('/')) {
            const int end = path.indexOf(QLatin1Char('/'), root.size() + 1);
            return end < 0 ? path : path.left(end);
        }
    }
    if (startsWith(path, "/net:/"))
        return upToNextSlash(path, 7, 1);
    if (startsWith(path, "net:"))
        return upToNextSlash(path, 5, 1);
    if (startsWith(path, "/Volumes"))
        return upToNextSlash(path, 9, 0);
    // Where Linux mounts removable drives: /media/<user>/<drive>,
    // /run/media/<user>/<drive> and /mnt/<drive>.
    if (startsWith(path, "/media/"))
        return upToNextSlash(path, 7, 1);
    if (startsWith(path, "/run/media/"))
        return upToNextSlash(path, 11, 1);
    if (startsWith(path, "/mnt/"))
        return upToNextSlash(path, 5, 0);
    return QStringLiteral("/");
}

bool isPathWithin(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (folder.endsWith(QLatin1Char('/')))
        return path.startsWith(folder);
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool staysOnItsDrive(const QString& path)
{
    const QString root = getRootFromPath(path);
    if (startsWith(root, "/net:/") || startsWith(root, "net:"))
        return true;
    // Both resolved: a drive whose own folder is reached through a link
    // (a temporary folder's) is still the drive.
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    const QString resolvedFile = QFileInfo(path).canonicalFilePath();
    return !resolvedRoot.isEmpty() && isPathWithin(resolvedFile, resolvedRoot);
}

QString cdAndCreate(const QString& base, const QString& name)
{
    QDir dir(base);
    if (!dir.cd(name)) {
        dir.mkpath(name);
        if (!dir.cd(name))
            qFatal("Could not create path %s/%s", base.toUtf8().constData(), name.toUtf8().constData());
    }
    return dir.path();
}

QString userAppFolder(const QString& name, const QString& organization)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/');
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return cdAndCreate(cdAndCreate(base, organization), name);
}

QString globalAppFolder(const QString& name, const QString& organization)
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The first entry is the user's own folder; the system-wide ones follow.
    QString base = locations.size() > 1 ? locations.at(1) : QStringLiteral("/usr/local/share");
    base += QLatin1Char('/');
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return cdAndCreate(cdAndCreate(base, organization), name);
}

QString getApplicationDirectory()
{
    char buffer[1024];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof(buffer)))
        throw std::runtime_error("Could not determine application directory!");
    const QString executable = QString::fromUtf8(buffer, static_cast<int>(length));
    return executable.left(executable.lastIndexOf(QLatin1Char('/')));
}

QString applicationFolderPath()
{
    QString folder = mac::applicationBundlePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QDir::toNativeSeparators(folder);
}

} // namespace path

namespace mac
{

QString applicationBundlePath()
{
    return path::getApplicationDirectory();
}

QString applicationResourcePath()
{
    return path::getApplicationDirectory();
}

QString applicationContentPath()
{
    return QDir::cleanPath(applicationBundlePath() + QLatin1Char('/'));
}

} // namespace mac

} // namespace ulvoUtils
