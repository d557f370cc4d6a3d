#pragma once
// The program's folders as string properties under "/Client/Locations/":
//  - "StatePath": the state files, "State" in the user data folder;
//  - "LibraryPath": the library folder, "Korvel Library" in the music folder;
//  - "AssignmentPath": the factory mapping documents, "Assignments" in the
//    folder given by setBasePath (the program's folder);
//  - "UserAssignmentPath": the user's mapping documents, "Assignments" in the
//    user data folder;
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
// The user data folder is "Trelmark/Solvane" in the user's data folder
// (XDG_DATA_HOME, ~/.local/share by default). Main thread only.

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

    LocationControl(ulvo::INode* parent, StateMap* map);
    ~LocationControl() override;

    // Registers the folders that do not depend on the base folder, in the
    // user data folder given (tools) or the user's own.
    void initFirstStage();
    void initFirstStage(const QString& userData);
    // Registers the folders inside the program's folder.
    void setBasePath(const QString& folder);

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
};

// The folder held by "/Client/Locations/<name>"; a QDir on an empty path when
// that property is missing or holds no text.
QDir locationDirectory(StateMap* map, const QString& name);
