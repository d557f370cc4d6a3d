#pragma once
// The rule every file the drive conversion writes keeps: the target lies
// inside the drive, no folder or link on the way leads out of it, and it
// lies in the place of its writer only. The database's own places are
// "KESTROMDJ2/qbeWork" (the engine's workspace, with the lock file, the
// saved copy and the journal of the drive conversion's moves beside it), the list folders "KESTROMDJ2/.CRATE",
// ".PLAYLIST",
// ".RECENT" and ".HISTORY", and every ".ZDJMEMO" folder (memos); a track's
// copy goes anywhere else on the drive. Names are compared without letter
// case, as the drive's file system may compare them.

#include <string>
#include <vector>

namespace Legacy
{

enum class DriveWriter {
    TrackCopy, // a track's file
    Memo, // a track's memo in the ".ZDJMEMO" folder beside it
    List, // a crate, playlist, the recent list or the history
    Workspace, // the engine's files, the lock file and the saved copy
};

class DriveTargets
{
public:
    // The folder of the database on a drive, and the files beside its workspace.
    static constexpr const char* kDatabaseFolder = "KESTROMDJ2";
    static constexpr const char* kWorkspaceFolder = "qbeWork";
    static constexpr const char* kLockFile = "qbeWork.lock";
    static constexpr const char* kSavedFolder = "qbeWork.saved";
    static constexpr const char* kMovesFile = "qbeWork.moves";
    // Appended to a target's name for the file a copy is written through.
    static constexpr const char* kTemporarySuffix = ".copying";
    // The list folders below the database folder: every rule about them
    // (their zone, the copy aside, a new database, links in their place)
    // reads this one table.
    static const std::vector<std::string>& listFolders();

    // `drive`: the drive's mount path (a trailing "/" is dropped).
    explicit DriveTargets(std::string drive);

    const std::string& drive() const { return m_drive; }
    // The drive path followed by "/KESTROMDJ2/".
    std::string databaseRoot() const;

    // Empty when `writer` may write `target` (an absolute path); otherwise
    // the reason, naming the target.
    [[nodiscard]] std::string refusal(const std::string& target, DriveWriter writer) const;

    // Makes every list folder the database's own: a link in a list folder's
    // place is taken away (what it names stays as it is) and a real folder
    // made there. Empty when every one is a folder then; else the reason.
    [[nodiscard]] std::string ownListFolders() const;

    // The temporary file beside `target` a copy is written through.
    static std::string temporaryOf(const std::string& target);

private:
    enum class Zone { Elsewhere, DatabaseFolder, Workspace, List, Memo };

    // The place of a path below the drive, given as its components.
    static Zone zoneOf(const std::string& relative);
    static bool writes(DriveWriter writer, Zone zone, const std::string& relative);
    // Empty when no folder or link on the way to `target` leaves the drive;
    // `resolved` is the target with every link followed.
    std::string linkRefusal(const std::string& target, std::string& resolved) const;
    bool inside(const std::string& resolvedPath) const;

    std::string m_drive;
    std::string m_resolvedDrive;
};

} // namespace Legacy
