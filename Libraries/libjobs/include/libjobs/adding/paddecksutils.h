#pragma once
// The pad decks' set files: the four extensions, the bracketed-number rule
// that makes set and file names unique, the reader of a set's unique id, and
// unpacking a packed clip or drum set (its state file and its audio) into
// the user's folders.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QQmlContext;

namespace PadDecksUtils
{

// The set files' extensions with their dots, the one list every reader
// matches against (exact, case-sensitive suffixes).
constexpr const char* kJsonDrumDeckSet = ".jdrumset";
constexpr const char* kDrumDeckSet = ".drumset";
constexpr const char* kJsonClipDeckSet = ".jclipset";
constexpr const char* kClipDeckSet = ".clipset";

// ".jdrumset", ".drumset", ".jclipset", ".clipset", in this order.
QStringList fileExtensions();
// The state files' alone (".jdrumset", ".jclipset"): what adding reads
// without unpacking.
QStringList stateFileExtensions();
// The four extensions as the interface's context properties
// ("FileExtensionJsonDrumDeckSet" ...); a null context is left alone.
void registerFileExtensions(QQmlContext* context);

// Whether `extension` (with its dot) is exactly a drum set's or a clip set's.
bool isDrumSetExtension(const QString& extension);
bool isClipSetExtension(const QString& extension);

// Beats -> Beats(2), Beats(9) -> Beats(10), Beats(99) -> Beats(100),
// Beats(100) -> Beats(100)(2), Beats(1) -> Beats(1)(2): a trailing bracket of
// one or two characters holding 2 or more counts up, anything else gets "(2)".
void appendOrIncreaseBracketedNumber(QString& name);

// The set's unique id (without braces) read from its raw state file, or
// `defaultId` when there is none.
QString getUIDFromRawJsonByteArray(const QByteArray& json, const QString& defaultId);

// Writes the set package at `packagePath` (".drumset" with a ".jdrumset"
// state file, ".clipset" with a ".jclipset" one): the state file at
// `stateFilePath` under its file name, then for pad i the audio file
// audioPaths[i] under packedNames[i]. A pad without a readable audio file,
// and a pad that shares an earlier pad's file (an empty packed name), adds no
// entry. The package is replaced only when written whole: false (and an
// older package unchanged) for mismatched extensions, an unreadable or
// oversized state file, or a failed write.
[[nodiscard]] bool exportStateAndAudio(const QString& stateFilePath, const QStringList& packedNames,
    const QStringList& audioPaths, const QString& packagePath);

// What importing a set package did.
struct PackageImport {
    enum class Outcome { Failed, Installed, AlreadyInstalled, Renamed };
    Outcome outcome = Outcome::Failed;
    QString setFilePath; // the installed state file
    QString setName; // its name without the extension
    bool bracketed = false; // the name took a bracketed number
    QString error; // why it failed
};

// Unpacks the set package at `packagePath` (".drumset" or ".clipset"): its
// state file into `setsFolder`, its audio into `audioFolder` (the imported-
// audio folder of `deckKind`, "DrumDeck" or "ClipDeck") + "/" + the set's
// name, with the pads' sample paths pointed there. A set of the same id
// already installed stays as it is (missing audio is added); a different set
// of the same name makes this one take a bracketed name. Audio is never
// overwritten and nothing is written outside those folders.
PackageImport importPackage(
    const QString& setsFolder, const QString& audioFolder, const QString& packagePath, const QString& deckKind);

// `importPackage` with its outcome as flags: true unless it failed;
// `bracketed` when the set took a bracketed name.
bool importStateAndAudio(const QString& setsFolder, const QString& audioFolder, const QString& packagePath,
    const QString& deckKind, QString& setFilePath, QString& setName, bool& bracketed);

} // namespace PadDecksUtils
