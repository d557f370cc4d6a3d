#pragma once
// Where a packed file goes in a drive's library, and the listing and search of
// its music folder: "<library>/Music/<artist>/<album>/<file>", artist and
// album with the characters drives refuse made "_", "Unknown Artist" and
// "Unknown Album" when empty, every name no longer than a drive takes.
//
// Static operations on their arguments only; the constants never change.
// Path tests have a boundary: a path is on or below a folder when it equals
// it or continues it after a "/", and a copy is found by its whole last path
// element, never by a longer name that ends the same way.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace librarian
{
class Librarian;
} // namespace librarian

class PackingHelper
{
public:
    static const QString kPathToCopyiedTracksRelativeToDatabaseLocation; // "/Music/"
    static const QString kDirectoryNameForUnknownArtist; // "Unknown Artist"
    static const QString kDirectoryNameForUnknownAlbum; // "Unknown Album"
    static const QString kReplacementStringForNotAllowedCharactersInPath; // "_"
    // Never walked: the system folders drives carry.
    static const std::vector<std::string> kExcludeFoldersForSearch;
    // The longest name a drive takes, in UTF-8 bytes and in UTF-16 units alike.
    static constexpr int kMaximumNameLength = 255;

    // databasePath + "/Music/" + artist + "/" + album + "/", both cleaned, no "//".
    static QString buildDirectoryDestination(const QString& artist, const QString& album, const QString& databasePath);
    // The same with artist and album read from the file's tags ("Unknown
    // Artist"/"Unknown Album" when they cannot be read).
    static QString buildDirectoryDestination(
        const std::shared_ptr<librarian::Librarian>& librarian, const QString& filePath, const QString& databasePath);
    // Each of \ / : * ? " < > | . and a white space that ends the text
    // replaced by `replacement`; then shortened to kMaximumNameLength.
    static QString replaceUnallowedCharactersInStringWith(const QString& text, const QString& replacement);

    // base + suffix + extension, the base cut (never inside a character) so
    // that the whole fits kMaximumNameLength.
    static QString fittedName(const QString& base, const QString& suffix, const QString& extension);
    // A name that fits stays; a longer one is cut before its extension and
    // gets the suffix " (1)".
    static QString fitFileName(const QString& fileName);
    // Splits a file name at its last "." (the extension keeps the dot).
    static void splitFileName(const QString& fileName, QString& base, QString& extension);

    // `path` equals `folder` or lies below it ("/media/u/USB" never holds
    // "/media/u/USB1"); a trailing "/" of either does not count.
    static bool isSameOrBelow(const QString& path, const QString& folder);

    // Every file below the folder (links to folders not entered, the
    // excluded folders and the copier's temporary files left out), as
    // lexically normal paths. A folder that cannot be read ends the walk with
    // `error` set and the files found so far.
    static QStringList allFilesRecursivly(const QString& folder, std::error_code& error);
    // The first entry below the folder whose own name is `fileName`; empty when none.
    static QString findFileRecursivly(const std::string& folder, const std::string& fileName);
    // The entry of `paths` with the same last path element and size as the
    // file at `filePath`; empty when none (or no such file).
    static QString getFilePath(const QStringList& paths, const QString& filePath);
};

// The files of a music folder by name, for the look-ups of a whole packing
// (one per track) without walking the list each time.
class MusicFolderIndex
{
public:
    MusicFolderIndex() = default;
    explicit MusicFolderIndex(const QStringList& files);

    // As PackingHelper::getFilePath over the indexed files.
    QString copyOf(const QString& filePath) const;
    // A copy made while packing.
    void add(const QString& path);
    const QStringList& files() const { return m_files; }

private:
    QStringList m_files;
    QMultiHash<QString, int> m_byName;
};
