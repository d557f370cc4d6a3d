#pragma once
// Preset files of the effect banks and slots: names from the interface,
// controller mappings or peers are bare file names inside the preset folder,
// reads are bounded, writes replace the file only when complete.

#include "scopedflag.h"

#include "ulvo/refcounted.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

class StateDeSerializer;
class StateMap;

Q_DECLARE_LOGGING_CATEGORY(lcFxPresets)

namespace fxpresets
{

// Largest preset file read; a bank with three effects takes a few kilobytes.
constexpr qint64 kMaxPresetFileSize = 4 * 1024 * 1024;

// A file name without folders: not empty, not "." or "..", no separator, no NUL.
bool isBareFileName(const QString& name);
// The path of preset `name` in `folder`, or empty (warned) when the name is
// not bare, the folder is not set, or the path resolves outside the folder
// (a link that leads elsewhere).
QString presetPath(const QString& folder, const QString& name);
// Writes the subtree at `nodePath` ("/Engine/.../Slot1/") with `version` into
// `path`, creating the folder when needed; false (warned with the path and
// the reason) when it could not be written. The old file stays until the new
// one is complete. A `loadPresetName` that is not empty is what the document
// stores as the node's "LoadPreset"; the live property is left as it is.
bool savePreset(StateMap* map, const QString& path, const QString& nodePath, const QString& version,
    const QString& loadPresetName = QString());
// The effect type stored for the slot at `slotPath` ("Slot1" or
// "Bank1/Slot2", relative to the file's data), empty when it holds none.
QString storedEffectType(const QJsonObject& root, const QString& slotPath);
// The text of a string property, empty when there is none.
QString textOf(StateMap* map, const char* path);

// Clears the reader of a load that threw, from the owner's catch handler:
// not while the throw unwinds, since clearing logs (and allocates) the
// reader's summed-up warnings. A failure to do so is dropped with the
// reader's warnings.
void clearFailedReader(StateDeSerializer& reader) noexcept;

// One preset load of a slot or bank: sets the owner's loading flag while it
// lives. The owner ends a load that ran through with finishReading(), which
// detaches the load's own reader if the map still holds it and clears it
// (summing up its warnings). When the load goes, however it ends (a throw
// from the restore included), the reader is detached if that has not
// happened, and the flag is cleared, so later loads and the idle thread's
// notifications are not held back by a load that failed. A refused file
// leaves a reader another loader attached in place; a file that is applied
// takes the map's place for this thread, and what was attached before is not
// put back.
class PresetLoad
{
public:
    PresetLoad(StateMap& map, StateDeSerializer& reader, bool& loading) noexcept;
    // Only detaches, which neither logs nor allocates: it may run while a
    // throw unwinds, where anything that throws ends the program.
    ~PresetLoad();
    PresetLoad(const PresetLoad&) = delete;
    PresetLoad& operator=(const PresetLoad&) = delete;

    // Detaches and clears the reader now, so that what the owner announces
    // next is not read from it; the flag stays set until the load goes.
    void finishReading();

private:
    StateMap& m_map;
    const ulvo::refptr<StateDeSerializer> m_reader;
    const ScopedFlag m_loading;
    bool m_readerCleared = false;
};

} // namespace fxpresets
