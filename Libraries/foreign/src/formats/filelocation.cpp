#include "foreign/formats/filelocation.h"

#include "ulvo/pathutils.h"

#include <QByteArray>

#include <algorithm>
#include <string_view>

namespace foreign
{
namespace
{

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray percentDecoded(const QByteArray& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
        if (low < 0) {
            bytes += text[i];
            continue;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

// The length of the URL scheme that starts `text` with its colon ("file:" is
// 5); 0 without one.
int schemeLength(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return i > 0 && c == ':' ? i + 1 : 0;
    }
    return 0;
}

} // namespace

QString refusalOfBytes(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return QStringLiteral("names a file whose name holds a NUL byte");
    if (!ulvoUtils::path::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return QStringLiteral("names a file whose name is not valid UTF-8: %1")
            .arg(QString::fromStdString(ulvoUtils::path::escapedForDisplay(bytes.toStdString())));
    return {};
}

namespace
{

// The UTF-8 bytes of `text`, an unpaired surrogate as its own three bytes
// (which are no valid UTF-8), where Qt would write a replacement.
QByteArray bytesOf(const QString& text)
{
    if (text.isValidUtf16())
        return text.toUtf8();
    QByteArray bytes;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += text.mid(i, 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(c)) {
            bytes += static_cast<char>(0xe0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            bytes += QString(QChar(c)).toUtf8();
        }
    }
    return bytes;
}

} // namespace

QString refusalOfPath(const QString& path)
{
    return refusalOfBytes(bytesOf(path));
}

QString spellingOnDisk(const QString& path)
{
    // A name in plain ASCII has one spelling: no look at the disk.
    const std::string exact = path.toStdString();
    const std::vector<std::string> spellings = ulvoUtils::path::alternativeSpellings(exact);
    if (spellings.empty() || ulvoUtils::path::existsExactly(exact))
        return path;
    for (const std::string& spelling : spellings)
        if (ulvoUtils::path::existsExactly(spelling))
            return QString::fromStdString(spelling);
    return path;
}

namespace detail
{
std::vector<std::string> spellingsWithoutAFile(const std::string& path)
{
    std::vector<std::string> spellings = ulvoUtils::path::alternativeSpellings(path);
    spellings.erase(
        std::remove_if(spellings.begin(), spellings.end(), ulvoUtils::path::existsExactly), spellings.end());
    return spellings;
}
} // namespace detail

QString localPathOfLocation(const QString& location, QString* refusal)
{
    const auto refuse = [refusal](const QString& why) {
        if (refusal)
            *refusal = why;
        return QString();
    };
    QStringRef path(&location);
    if (const int scheme = schemeLength(location); scheme > 0) {
        if (location.leftRef(scheme - 1).compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
            return refuse(QStringLiteral("is no file's location"));
        path = location.midRef(scheme);
        if (path.startsWith(QLatin1String("//"))) {
            const int slash = path.indexOf(QLatin1Char('/'), 2);
            const QStringRef host = path.mid(2, slash < 0 ? -1 : slash - 2);
            if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
                return refuse(QStringLiteral("names a file of another computer"));
            path = slash < 0 ? QStringRef() : path.mid(slash);
        }
    }
    const QByteArray bytes = percentDecoded(path.toUtf8());
    if (const QString why = refusalOfBytes(bytes); !why.isEmpty())
        return refuse(why);
    return QString::fromUtf8(bytes);
}

} // namespace foreign
