#pragma once
// The file a path of another program's library names on this computer. A
// "Location" URL: "file://localhost/a/b%20c.mp3" (or "file:///...") gives
// "/a/b c.mp3", a text without a scheme is a path as it is. File names are
// bytes: a name that cannot be one is refused, and a name is taken as the
// file system spells it, another Unicode form only where that is missing.

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace foreign
{

// Why a name of these bytes can name no file of this computer: it holds a
// NUL or is not valid UTF-8 (its bytes escaped in the text). Empty where it can.
QString refusalOfBytes(const QByteArray& bytes);
// The same for a text, an unpaired surrogate counted as its three bytes.
QString refusalOfPath(const QString& path);

// The spelling of `path` an import takes: the file system's names are bytes,
// so `path` as it is, unless it names no file and another Unicode form of it
// (composed, decomposed) does.
QString spellingOnDisk(const QString& path);

// The entry of `byPath` (a map from stored path to record) for the file
// `path` names: the one stored under exactly `path`, else one stored under
// another spelling of it that names no file of its own (written by an import
// that rewrote names); that entry is moved to `path`, so it is found once.
// `byPath.end()` when there is none.
template <typename Map> typename Map::iterator storedUnderASpelling(Map& byPath, const std::string& path);

// The path of `location`, each "%XX" decoded ("?", "#" and "'" are part of
// the name, a "%" without two hexadecimal digits stays). Empty, with
// `refusal` saying why, where it names no file of this computer (another
// host or scheme) or a name that is not valid UTF-8 (its bytes escaped in
// `refusal`) or holds a NUL byte.
QString localPathOfLocation(const QString& location, QString* refusal = nullptr);

namespace detail
{
// The other spellings of `path` that name no file of their own.
std::vector<std::string> spellingsWithoutAFile(const std::string& path);
} // namespace detail

template <typename Map> typename Map::iterator storedUnderASpelling(Map& byPath, const std::string& path)
{
    if (const auto exact = byPath.find(path); exact != byPath.end())
        return exact;
    for (const std::string& spelling : detail::spellingsWithoutAFile(path)) {
        auto node = byPath.extract(spelling);
        if (node.empty())
            continue;
        node.key() = path;
        return byPath.insert(std::move(node)).position;
    }
    return byPath.end();
}

} // namespace foreign
