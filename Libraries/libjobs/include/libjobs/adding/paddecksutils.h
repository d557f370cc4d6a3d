#pragma once
// What the library needs of the pad decks: unpacking a packed clip or drum
// set (its state file and its audio) into the user's folders. The pad decks
// do not exist yet, so no packed set can be unpacked.

#include <QString>
#include <QStringList>

class QQmlContext;

namespace PadDecksUtils
{

// The set files' extensions with their dots: ".jdrumset", ".drumset",
// ".jclipset", ".clipset".
QStringList fileExtensions();
// The state files' alone (".jdrumset", ".jclipset"): what adding reads
// without the pad decks' unpacking.
QStringList stateFileExtensions();
// The four extensions as the interface's context properties
// ("FileExtensionJsonDrumDeckSet" ...).
void registerFileExtensions(QQmlContext* context);

// Writes the set's state file into `stateFolder` and its audio into
// `audioFolder` (renaming the set when a different one of the same name
// exists). True with the state file's path in `stateFile`; false when the
// file cannot be opened or is no set of that deck.
bool importStateAndAudio(const QString& stateFolder, const QString& audioFolder, const QString& packedFile,
    const QString& deckName, QString& stateFile, QString& setName, bool replaceExisting);

} // namespace PadDecksUtils
