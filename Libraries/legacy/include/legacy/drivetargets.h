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
#include <unordered_set>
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

    // From now on a folder on the way to a target that was found a real
    // folder (no link), with none but real folders before it, is taken as
    // checked and not looked at again: for one writer's run over many
    // targets in the same folders, which makes no links itself. The target
    // itself, and every link on the way, are still looked at each time.
    void keepFolderChecks() { m_keepFolders = true; }
    // Whether `folder` (as spelt on the way to a target) was found a real
    // folder by an earlier refusal since keepFolderChecks.
    bool isCheckedFolder(const std::string& folder) const { return m_checkedFolders.count(folder) != 0; }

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
    bool m_keepFolders = false;
    mutable std::unordered_set<std::string> m_checkedFolders;
};

} // namespace Legacy
