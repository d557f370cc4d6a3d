#pragma once
// The program's folders as string properties under "/Client/Locations/":
//  - "StatePath": the state files, "State" in the user data folder;
//  - "LibraryPath": the library folder, "Korvel Library" in the music folder;
//  - "AssignmentPath": the factory mapping documents, the resource folder
//    "AssignmentFiles" (below);
//  - "UserAssignmentPath": the user's mapping documents, "UserAssignmentFiles"
//    in the user data folder in the "ULVODJ" configuration, else empty unless
//    restored;
//  - "RiserPresetPath": the riser presets, the first "RiserPresets" folder
//    among the content folders (the program's folder, then the user data
//    folder); kept with the client state, filled only while it is empty;
//  - "ConstantsPath": the engine constants file, "Constants.txt" in the user
//    data folder;
//  - "FxPresetPath" and "FxBankPresetPath": the effect slot and bank
//    presets, "FxPresets" and "FxBankPresets" in the user data folder; kept
//    with the client state, filled only while empty. On first start (the
//    slot preset folder does not exist yet) setBasePath seeds it with the
//    factory presets of "FxPresets" in the program's folder, which stay
//    read-only there.
//  - "DatabasePath": published empty, filled by the saved state or others;
//  - "MusicPath" (the user's music folder at first) and "MusicFolderFound"
//    ("No"/"Yes"), which follows whether "MusicPath" names a folder;
//  - "VstHost32Executable" and "VstHost64Executable": the plug-in host
//    programs, beside the program unless the user chose others; a chosen
//    helper bundle is replaced by the program inside it, a plain file kept;
//  - in the "ULVODJ" configuration the user folders "UserAssignmentFiles",
//    "ImportedAudio", "SamplerSets", "SampleMetaData", "RenderedDrumLoops",
//    "DrumDecks", "Effects", "Loops" and "Sessions" and the resource folder
//    "Transitions";
//  - "UserProfilesLocation" ("UserProfiles" in the user data folder) and
//    "FirmwarePath" (the resource folder "Firmware").
// The user data folder is "Trelmark/Solvane" in the user's data folder
// (XDG_DATA_HOME, ~/.local/share by default); user folders are made only
// there ("Could not create <folder>/<name>!" when that fails, and the
// property then holds the user data folder). Resources are looked up in
// the installed share folder ("../share/solvane" beside the program's
// folder) and, where a name is missing there, in the source tree four levels
// above it ("Apps/Vantor/AdditionalFiles/Solvane"), logged once as
// "Remapped:". A value restored from the saved state is kept where a folder
// is set only while empty. Main thread only.

#include "state/statenode.h"

#include <QDir>
#include <QString>

class StateMap;

class LocationControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeId = "Locations";
    static constexpr const char* kStatePath = "StatePath";
    static constexpr const char* kLibraryPath = "LibraryPath";
    static constexpr const char* kAssignmentPath = "AssignmentPath";
    static constexpr const char* kUserAssignmentPath = "UserAssignmentPath";
    static constexpr const char* kRiserPresetPath = "RiserPresetPath";
    static constexpr const char* kRiserPresetsFolder = "RiserPresets";
    static constexpr const char* kConstantsPath = "ConstantsPath";
    static constexpr const char* kFxPresetPath = "FxPresetPath";
    static constexpr const char* kFxPresetsFolder = "FxPresets";
    static constexpr const char* kFxBankPresetPath = "FxBankPresetPath";
    static constexpr const char* kFxBankPresetsFolder = "FxBankPresets";
    static constexpr const char* kDatabasePath = "DatabasePath";
    static constexpr const char* kMusicPath = "MusicPath";
    static constexpr const char* kMusicFolderFound = "MusicFolderFound";
    static constexpr const char* kVstHost32Executable = "VstHost32Executable";
    static constexpr const char* kVstHost64Executable = "VstHost64Executable";
    static constexpr const char* kUserProfilesLocation = "UserProfilesLocation";
    static constexpr const char* kFirmwarePath = "FirmwarePath";
    // The helper program inside a chosen host bundle.
    static constexpr const char* kVstHostBundleExecutable = "/Contents/MacOS/VantorVSTHost";

    // Where findPath looks.
    enum class Kind { Resources = 0, UserFiles = 1, GlobalUserFiles = 2 };

    LocationControl(ulvo::INode* parent, StateMap* map);
    ~LocationControl() override;

    // Registers the folders that do not depend on the base folder, in the
    // user data folder given (tools) or the user's own.
    void initFirstStage();
    void initFirstStage(const QString& userData);
    // Registers the folders inside the program's folder and the others that
    // depend on the configuration. After initFirstStage, once.
    void setBasePath(const QString& folder);

    // The named folder or file: for the user kinds inside the user data
    // folder, made when missing (without a user data folder: empty); for
    // resources inside `folder` or its development copy, never made.
    QString findPath(Kind kind, const QDir& folder, const QString& name) const;
    // `folder` joined with `name` when that entry exists, else `folder`.
    static QString baseIfNotExists(const QDir& folder, const QString& name);
    // The resource folder of a program folder: "../share/solvane" beside it.
    static QString resourceFolder(const QString& programFolder);
    QString userFolder() const { return m_userFolder; }

    void stateChanged(Property* property) override;

    static QString userDataFolder();
    // "State" in the user data folder.
    static QString stateFolder();
    static QString libraryFolder();
    // Copies the "*.json" files of `factoryFolder` into `userFolder` when
    // `userFolder` does not exist yet; the number of files copied.
    static int seedPresets(const QString& factoryFolder, const QString& userFolder);

private:
    // A listed folder property: its saved text, or `folder` while that is empty.
    ulvo::refptr<Property> registerListedFolder(const char* name, const QString& folder);
    void registerConfiguredLocations(const QString& folder);
    // A listed text property, empty at first (or its saved text).
    ulvo::refptr<Property> registerListedText(const char* name, const QString& initial = QString(), int extra = 0);
    static void setText(const ulvo::refptr<Property>& property, const QString& text);
    static QString textOf(const ulvo::refptr<Property>& property);
    static void setTextWhenEmpty(const ulvo::refptr<Property>& property, const QString& text);
    void updateMusicFolderFound();
    void followHostBundle(const ulvo::refptr<Property>& property);

    QString m_userFolder;
    QString m_globalUserFolder;
    QString m_basePath;
    ulvo::refptr<Property> m_musicPath;
    ulvo::refptr<Property> m_musicFolderFound;
    ulvo::refptr<Property> m_vstHost32;
    ulvo::refptr<Property> m_vstHost64;
};

// The folder held by "/Client/Locations/<name>"; a QDir on an empty path when
// that property is missing or holds no text.
QDir locationDirectory(StateMap* map, const QString& name);
