#pragma once
// File-path vocabulary: slash-separated elements, the roots of drives and
// network shares, the application's own folders, and the reversible mapping of
// the characters FAT and exFAT names cannot hold to private-use characters.
// Free functions; "/" is the separator everywhere. The only state is the
// list of extra device roots (a setting).

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvoUtils
{
namespace path
{

// A two-way map between plain bytes (left) and the last UTF-8 byte of their
// private-use form (right); 0 marks "not mapped".
struct ByteBiMap {
    std::array<std::uint8_t, 256> leftToRight {};
    std::array<std::uint8_t, 256> rightToLeft {};
};
ByteBiMap makeBiMap(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> pairs);

// Plain to private-use form, element by element ("/" is never mapped; "." and
// "..", empty elements and a leading drive element such as "C:" stay).
std::string transformMacSpecificCharactersToUnicode(const std::string& path);
QString transformMacSpecificCharactersToUnicode(const QString& path);
// Plain to private-use form for one name; a trailing space or full stop gets
// its own private-use character.
std::string transformMacSpecificCharactersToUnicodeInName(const std::string& name);
// Private-use to plain form, anywhere in the path.
std::string transformMacSpecificCharactersFromUnicode(const std::string& path);
QString transformMacSpecificCharactersFromUnicode(const QString& path);

// File names are bytes here: a path is stored and compared as the file system
// spells it. Libraries written elsewhere may hold another spelling of the
// same name; these are tried only after the exact one.
//
// The other spellings a path may have been written in: private-use
// characters made plain, composed (NFC) and decomposed (NFD) Unicode. Each
// differs from `path` and from the others; empty for plain ASCII. A path that
// is not valid UTF-8 has none.
std::vector<std::string> alternativeSpellings(const std::string& path);
// Whether the bytes are valid UTF-8 (a name that is not cannot be held as text).
bool isValidUtf8(std::string_view bytes);
// The bytes as text, each byte that is not part of valid UTF-8 and each
// control character (below 0x20, 0x7f) written "\xNN" (for naming a file in
// a message).
std::string escapedForDisplay(const std::string& bytes);
// Whether a file or folder exists under exactly this spelling (a dangling
// link does not count).
bool existsExactly(const std::string& path);
// The spelling under which a file exists: `path` when it does, else the first
// alternative spelling that does; empty when none.
std::string existingSpelling(const std::string& path);

// The last element ("b" for "/a/b/" and for "b").
QString lastPathElement(const QString& path);
// Removes and returns the first element; what remains starts with "/".
QString popFrontElement(QString& path);
// The drive or network share a path lies on ("/net:/host/share",
// "/media/<user>/<drive>", "/Volumes/<drive>", ...), "/" for the system drive.
QString getRootFromPath(const QString& path);
// Whether `path` is `folder` or lies below it: both non-empty and the path
// begins with folder + "/" (".../Drive2" is not below ".../Drive").
bool isPathWithin(const QString& path, const QString& folder);
// Whether a write into the file at `path` in place lands on the drive the
// path names (getRootFromPath): with every link on the way followed, the
// folders' and the file's own, the file lies within the drive's folder (also
// resolved). A file of the system drive always does; a network share's file
// is left to the share's host and counts as staying; a missing file and a
// dangling link do not. Touches nothing.
bool staysOnItsDrive(const QString& path);
// The folders whose sub-folders are drives: the extra roots first, then
// /media/<user>, /run/media/<user> and /mnt.
QStringList getDeviceRoots();
// Extra folders treated as device roots (tests and tools use temporary ones).
void setAdditionalDeviceRoots(const QStringList& roots);
QStringList getAdditionalDeviceRoots();

// The sub-folder `name` of `base`, created when missing; ends the program when
// it cannot be created.
QString cdAndCreate(const QString& base, const QString& name);
// <user data folder>/<organization>/<name> (~/.local/share/... on Linux),
// created when missing.
QString userAppFolder(const QString& name, const QString& organization);
// The same below the system-wide data folder (the first of XDG_DATA_DIRS).
QString globalAppFolder(const QString& name, const QString& organization);
// The folder of the running executable; throws std::runtime_error when the
// system cannot tell.
QString getApplicationDirectory();
// The application's folder with a trailing separator, native separators.
QString applicationFolderPath();

} // namespace path

// The application's own folders. On Linux the program's files sit next to the
// executable, so bundle, resource and content folder are its folder.
namespace mac
{
QString applicationBundlePath();
QString applicationResourcePath();
QString applicationContentPath();
} // namespace mac

} // namespace ulvoUtils
