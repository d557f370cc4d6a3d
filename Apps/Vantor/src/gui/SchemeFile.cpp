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
        const QString line = QString::fromUtf8(bytes.constData() + lineStart, length).trimmed();
        if (line.isEmpty())
            continue;
        if (static_cast<int>(entries.size()) >= kMaxEntries) {
            qCWarning(log_vantor_gui) << "Scheme file" << name << "has more than" << kMaxEntries
                                      << "entries; it is not loaded";
            return std::nullopt;
        }
        entries.push_back(split(line));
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
