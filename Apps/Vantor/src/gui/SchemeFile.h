#pragma once
// The ".scheme" format: a text file of lines "<key> <value>", the key a state
// path, the value a colour ("#aarrggbb", "#rrggbb", a colour name). A line
// that starts with "#" is a comment; a "#" after blanks is not. Lines end
// with LF or CR LF; the key ends at the first white space, the value is the
// trimmed rest.
//
// Files come from users and other skins: larger files than kMaxFileBytes,
// files holding NUL bytes (not text) and files of more than kMaxEntries
// entries are refused; lines longer than kMaxLineBytes are passed over. Each
// refusal is a warning naming the file.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace SchemeFile
{

constexpr qint64 kMaxFileBytes = 1024 * 1024;
constexpr int kMaxLineBytes = 4096;
constexpr int kMaxEntries = 4096;

struct Entry {
    QString key;
    QString value;
};

// The entries of scheme text, in file order; none when it is refused.
// `name` names the file in warnings.
std::optional<std::vector<Entry>> parse(const QByteArray& bytes, const QString& name);

enum class ReadResult { Read, Missing, Refused };
// Reads and parses the file (a Qt resource path too).
ReadResult read(const QString& path, std::vector<Entry>& entries);

// Whether `value` names a colour the scheme lists: "#" and 6 to 8 hex digits.
bool isListedColourValue(const QString& value);

// The written form: "<key>\t<colour>\n" per line.
QByteArray format(const std::vector<Entry>& entries);
// Writes the entries through a save file (the old file stays when writing
// fails); false, logged, on failure.
bool write(const QString& path, const std::vector<Entry>& entries);

} // namespace SchemeFile
