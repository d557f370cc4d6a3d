#include "gui/SchemeFile.h"

#include "VantorLogging.h"

#include "state/files/regularfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace SchemeFile
{

namespace
{

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Splits a trimmed line at its first white space.
Entry split(const QString& line)
{
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i).isSpace())
            return { line.left(i), line.mid(i + 1).trimmed() };
    }
    return { line, QString() };
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The same as trimming and splitting the line's text, done on its bytes; false
// (nothing done) for a line that is not all ASCII, whose white space Unicode decides.
bool splitAscii(const char* line, int length, Entry& entry)
{
    for (int i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(line[i]) >= 0x80)
            return false;
    }
    int begin = 0;
    int end = length;
    while (begin < end && isAsciiSpace(line[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(line[end - 1]))
        --end;
    int keyEnd = begin;
    while (keyEnd < end && !isAsciiSpace(line[keyEnd]))
        ++keyEnd;
    int valueBegin = keyEnd;
    while (valueBegin < end && isAsciiSpace(line[valueBegin]))
        ++valueBegin;
    entry.key = QString::fromLatin1(line + begin, keyEnd - begin);
    entry.value = QString::fromLatin1(line + valueBegin, end - valueBegin);
    return true;
}

} // namespace

std::optional<std::vector<Entry>> parse(const QByteArray& bytes, const QString& name)
{
    if (bytes.size() > kMaxFileBytes) {
        qCWarning(log_vantor_gui) << "Scheme file" << name << "is larger than" << kMaxFileBytes
                                  << "bytes; it is not loaded";
        return std::nullopt;
    }
    if (bytes.contains('\0')) {
        qCWarning(log_vantor_gui) << "Scheme file" << name << "is no text file; it is not loaded";
        return std::nullopt;
    }
    std::vector<Entry> entries;
    int longLines = 0;
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        int length = end - start;
        if (length > 0 && bytes.at(end - 1) == '\r')
            --length;
        const int lineStart = start;
        start = end + 1;
        if (length > kMaxLineBytes) {
            ++longLines;
            continue;
        }
        if (length == 0 || bytes.at(lineStart) == '#')
            continue;
        const char* const begin = bytes.constData() + lineStart;
        Entry entry;
        if (!splitAscii(begin, length, entry)) {
            const QString line = QString::fromUtf8(begin, length).trimmed();
            if (line.isEmpty())
                continue;
            entry = split(line);
        } else if (entry.key.isEmpty()) {
            continue;
        }
        if (static_cast<int>(entries.size()) >= kMaxEntries) {
            qCWarning(log_vantor_gui) << "Scheme file" << name << "has more than" << kMaxEntries
                                      << "entries; it is not loaded";
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    if (longLines > 0)
        qCWarning(log_vantor_gui) << "Scheme file" << name << "has" << longLines << "lines longer than" << kMaxLineBytes
                                  << "bytes; they are passed over";
    return entries;
}

ReadResult read(const QString& path, std::vector<Entry>& entries)
{
    entries.clear();
    QByteArray bytes;
    switch (RegularFile::read(path, kMaxFileBytes, bytes, log_vantor_gui, "Scheme file")) {
    case RegularFile::ReadResult::Read:
        break;
    case RegularFile::ReadResult::Missing:
        return ReadResult::Missing;
    default:
        return ReadResult::Refused;
    }
    std::optional<std::vector<Entry>> parsed = parse(bytes, path);
    if (!parsed)
        return ReadResult::Refused;
    entries = std::move(*parsed);
    return ReadResult::Read;
}

bool isListedColourValue(const QString& value)
{
    if (value.size() < 7 || value.size() > 9 || value.at(0) != QLatin1Char('#'))
        return false;
    for (int i = 1; i < value.size(); ++i) {
        if (!isHexDigit(value.at(i)))
            return false;
    }
    return true;
}

QByteArray format(const std::vector<Entry>& entries)
{
    QByteArray bytes;
    for (const Entry& entry : entries) {
        bytes += entry.key.toUtf8();
        bytes += '\t';
        bytes += entry.value.toUtf8();
        bytes += '\n';
    }
    return bytes;
}

bool write(const QString& path, const std::vector<Entry>& entries)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(log_vantor_gui) << "The folder of scheme file" << path << "cannot be made; nothing is written";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(log_vantor_gui) << "Scheme file" << path << "cannot be written:" << file.errorString();
        return false;
    }
    const QByteArray bytes = format(entries);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(log_vantor_gui) << "Scheme file" << path << "could not be written:" << file.errorString();
        return false;
    }
    return true;
}

} // namespace SchemeFile
