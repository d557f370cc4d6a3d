#pragma once
// Writes Serato library files by hand for the tests and benchmarks: chunks,
// track records, crate files and the crate list, in the byte order Serato
// stores them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace seratotest
{

inline QByteArray bigEndian32(std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(v >> 24);
    bytes[1] = static_cast<char>(v >> 16);
    bytes[2] = static_cast<char>(v >> 8);
    bytes[3] = static_cast<char>(v);
    return bytes;
}

inline QByteArray utf16be(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return bytes;
}

inline QByteArray chunk(const char* tag, const QByteArray& payload)
{
    return QByteArray(tag, 4) + bigEndian32(payload.size()) + payload;
}

// A chunk whose length field says `length`, whatever follows.
inline QByteArray rawChunk(const char* tag, std::int32_t length, const QByteArray& payload)
{
    return QByteArray(tag, 4) + bigEndian32(length) + payload;
}

inline QByteArray text(const char* tag, const QString& value)
{
    return chunk(tag, utf16be(value));
}

inline QByteArray version(const QString& value = QStringLiteral("2.0/Serato Scratch LIVE Database"))
{
    return text("vrsn", value);
}

// A track record of the database: "pfil" and the given text fields.
inline QByteArray track(const QString& path, const std::vector<std::pair<const char*, QString>>& fields = {})
{
    QByteArray payload = text("pfil", path);
    for (const auto& [tag, value] : fields)
        payload += text(tag, value);
    return chunk("otrk", payload);
}

inline QByteArray crateFile(const std::vector<QString>& paths)
{
    QByteArray bytes = version(QStringLiteral("1.0/Serato ScratchLive Crate"));
    for (const QString& path : paths)
        bytes += chunk("otrk", text("ptrk", path));
    return bytes;
}

inline QByteArray crateList(const std::vector<QString>& names)
{
    QString list = QStringLiteral("[begin record]\n");
    for (const QString& name : names)
        list += QStringLiteral("[crate]") + name + QLatin1Char('\n');
    list += QStringLiteral("[end record]\n");
    return utf16be(list);
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A library under `root`: the database, the crate list and its crate files.
struct Library {
    QByteArray database = version();
    std::vector<std::pair<QString, std::vector<QString>>> crates;

    bool write(const QString& root) const
    {
        const QString folder = root + QStringLiteral("/_Serato_/");
        if (!writeFile(folder + QStringLiteral("database V2"), database))
            return false;
        std::vector<QString> names;
        for (const auto& [name, paths] : crates) {
            names.push_back(name);
            if (!writeFile(folder + QStringLiteral("SubCrates/") + name + QStringLiteral(".crate"), crateFile(paths)))
                return false;
        }
        return writeFile(folder + QStringLiteral("neworder.pref"), crateList(names));
    }
};

// A track list under `root` written a record at a time, so that the writer
// never holds it whole: `records` tracks at `path(i)`, each with a field
// "tzzz" (which no reader takes) of `fillUnits` UTF-16 units.
inline bool writeLargeDatabase(const QString& root, int records, int fillUnits, const std::function<QString(int)>& path)
{
    const QString name = root + QStringLiteral("/_Serato_/database V2");
    QDir().mkpath(name.section(QLatin1Char('/'), 0, -2));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(version()) < 0)
        return false;
    const QByteArray fill = chunk("tzzz", QByteArray(2 * fillUnits, 'z'));
    for (int i = 0; i < records; ++i) {
        const QByteArray fields = text("pfil", path(i)) + fill;
        if (file.write(QByteArray("otrk", 4) + bigEndian32(fields.size()) + fields) < 0)
            return false;
    }
    return file.flush();
}

} // namespace seratotest
