#pragma once
// The older controller's track database on a drive, below the drive's
// "KESTROMDJ2/" folder: the engine workspace in "qbeWork", the crates,
// playlists, recent and history lists beside it, and the tracks registered
// in the indexes. One conversion uses one database from one thread.

#include "legacy/container.h"
#include "legacy/qbeappli.h"
#include "legacy/track.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QbeControl;
class QbeDriver;

namespace Legacy
{

class Database : public ContainerTracks
{
public:
    // `rootPath` ends with "/"; `driveRoot` is the drive's mount point (the
    // folder track paths are relative to), by default the parent folder of
    // the root. The cache option goes to the workspace open.
    Database(const std::wstring& rootPath, QbeDriver* driver, std::wstring driveRoot = std::wstring(),
        std::string cacheBlocks = "100000");
    // Closes the workspace when it is still open.
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isDatabaseOpen() const;
    // Writes the cached index blocks and every container file.
    [[nodiscard]] bool SaveDatabase();
    int closeDatabase();

    // The new id; 0 when a track with the same folder and file name is
    // registered; -2 when the database takes no more tracks; -1 when the
    // track is refused (a path that would be cut or that leads elsewhere)
    // or the engine failed.
    std::int64_t AddTrack(Track* track);
    // False when the track is not registered or the engine failed.
    [[nodiscard]] bool UpdateTrack(Track* track);
    [[nodiscard]] bool DeleteTrack(Track* track);
    [[nodiscard]] bool DeleteTrack(unsigned identifier);

    unsigned getTrackID(const std::wstring& fullPath) const override;
    // Empty when the id is not registered.
    std::shared_ptr<Track> getTrack(unsigned identifier) const override;
    std::shared_ptr<Track> getTrack(const std::wstring& fullPath) const;
    void getTrack(std::shared_ptr<Track>& out, unsigned index) const;
    std::int64_t getTitleNumber() const { return static_cast<std::int64_t>(m_masterKeys.size()); }
    std::vector<unsigned> getMasterKeys() const { return m_masterKeys; }

    Container& getRootCrate() { return m_crates.rootCrate(); }
    Container& getRecent() { return m_recent; }
    Container& getHistory() { return m_history; }
    std::deque<Container>& crates() { return m_crates.crates(); }
    CrateTree& crateTree() { return m_crates; }
    std::vector<Container>& playlists() { return m_playlists; }
    Container* getCrate(const std::wstring& path, const std::wstring& name);
    unsigned getPlaylistNum() const { return static_cast<unsigned>(m_playlists.size()); }
    std::shared_ptr<Container> getPlaylist(unsigned index) const;
    std::shared_ptr<Container> getPlaylist(const std::wstring& name) const;
    [[nodiscard]] bool addPlaylist(const std::wstring& name);
    [[nodiscard]] bool removePlaylist(unsigned index);

    // Flags other than 0 and 1 are ignored; false when the row could not be
    // stored.
    bool setSourceIdentifier(int first, int second, int flag);
    // The flag of the first information row; -1 when there is none.
    int getSourceIdentifier();
    Information information() const { return m_information; }

    const std::wstring& rootPath() const { return m_rootPath; }
    const std::wstring& driveRoot() const { return m_driveRoot; }
    QbeAppli* appli() const { return m_appli.get(); }

    // The mount point a root path lies on when the caller names none.
    static std::wstring defaultDriveRoot(const std::wstring& rootPath);

private:
    void FindPlaylist(const std::wstring& folder);

    std::wstring m_rootPath;
    std::wstring m_driveRoot;
    std::unique_ptr<QbeDriver> m_ownedDriver;
    std::unique_ptr<QbeControl> m_control;
    std::unique_ptr<QbeAppli> m_appli;
    CrateTree m_crates;
    std::vector<Container> m_playlists;
    Container m_recent;
    Container m_history;
    std::vector<unsigned> m_masterKeys;
    Information m_information;
    int m_informationFlag = -1;
};

} // namespace Legacy
