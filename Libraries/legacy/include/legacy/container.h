#pragma once
// A list of tracks of the drive database: a crate, a playlist, the recent
// list or the history list. Each keeps its track ids in a small file (count,
// ids, CRC-32/MPEG-2); crates are folders nested below the root crate's
// folder, each with its "crate.dcl", so the crate tree is the folder tree.

#include "legacy/drivetargets.h"
#include "legacy/track.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Legacy
{

class Container;

// How a list finds its tracks: the drive database's indexes.
class ContainerTracks
{
public:
    virtual ~ContainerTracks() = default;
    // 0 when the path is not registered.
    virtual unsigned getTrackID(const std::wstring& fullPath) const = 0;
    // The record of a track, its drive root set.
    virtual std::shared_ptr<Track> getTrack(unsigned identifier) const = 0;
};

// The crates found below the root crate's folder, in scan order (a crate is
// followed by its sub-crates). Records keep their places while the list
// grows, so the parent references stay valid; a rescan makes them anew.
class CrateTree
{
public:
    // `folder` is the root crate's folder and ends with "/".
    explicit CrateTree(const std::wstring& folder, const ContainerTracks* tracks = nullptr);
    CrateTree(const CrateTree&) = delete;
    CrateTree& operator=(const CrateTree&) = delete;

    Container& rootCrate() { return *m_root; }
    // The drive's rule every list file of the tree is written under (a
    // crate, playlist, the recent list, the history); none: written as named.
    void confineTo(std::shared_ptr<const DriveTargets> targets) { m_targets = std::move(targets); }
    // Empty when the list file `file` may be written; else the reason.
    [[nodiscard]] std::string listRefusal(const std::wstring& file) const;
    std::deque<Container>& crates() { return m_crates; }
    const ContainerTracks* tracks() const { return m_tracks; }

    // Appends every crate folder below `folder` (depth first) with `parent`
    // as the parent of the top ones.
    void FindCrate(const std::wstring& folder, Container* parent);
    // Empties the list and scans the root crate's folder again.
    void rescan();
    // The last crate with that folder and name, or null.
    Container* getCrate(const std::wstring& path, const std::wstring& name);

    static constexpr int kMaxDepth = 64;
    static constexpr std::size_t kMaxCrates = 200000;

private:
    void scan(const std::wstring& folder, Container* parent, int depth);

    std::unique_ptr<Container> m_root;
    std::deque<Container> m_crates;
    const ContainerTracks* m_tracks;
    std::shared_ptr<const DriveTargets> m_targets;
    bool m_warnedLimit = false;
};

class Container
{
public:
    enum Kind { Crate = 0, Playlist = 1, Recent = 2, History = 3 };

    Container() = default;
    // Builds the record and reads its file; folders along `path` are made.
    Container(CrateTree* database, int kind, const std::wstring& path, const std::wstring& name, Container* parent);
    // The root crate of a tree: its file is not read.
    static Container root(CrateTree* database, const std::wstring& path);

    std::wstring getName() const { return m_name; }
    const std::wstring& path() const { return m_path; }
    int kind() const { return m_kind; }
    Container* parent() const { return m_parent; }
    std::vector<unsigned>& tracks() { return m_tracks; }
    const std::vector<unsigned>& tracks() const { return m_tracks; }

    // The file the record reads and writes.
    std::wstring fileToRead() const;
    std::wstring fileToWrite() const;

    // Writes the list through a temporary file; false (the old file kept)
    // when it cannot.
    [[nodiscard]] bool storeContainer() const;
    [[nodiscard]] bool setName(const std::wstring& newName);

    std::uint64_t numberOfChildren() const { return m_childCount; }
    Container* getChild(std::uint64_t index) const;
    [[nodiscard]] bool addCrate(const std::wstring& name);
    // Moves this crate into `destination`; every crate record is made anew.
    [[nodiscard]] bool moveChild(Container* destination);
    // Deletes the index-th sub-crate with its folder; every crate record is made anew.
    [[nodiscard]] bool removeChild(std::uint64_t index);

    std::int64_t numberOfTracks() const { return static_cast<std::int64_t>(m_tracks.size()); }
    std::shared_ptr<Track> getTrack(unsigned index) const;
    [[nodiscard]] bool removeTrack(unsigned index);
    bool addTrack(unsigned identifier);
    bool addTrack(const std::shared_ptr<Track>& track);
    [[nodiscard]] bool insertTrack(const std::shared_ptr<Track>& track, unsigned index);

    // A name a list or crate may have: not empty, ".", "..", nor holding "/"
    // or a NUL, so that it names one file or folder in its place.
    static bool isValidName(const std::wstring& name);

private:
    unsigned idOf(const std::shared_ptr<Track>& track) const;

    std::wstring m_name;
    std::wstring m_path;
    std::vector<unsigned> m_tracks;
    int m_kind = Crate;
    Container* m_parent = nullptr;
    std::uint64_t m_childCount = 0;
    CrateTree* m_database = nullptr;

    friend class CrateTree;
};

// The container file: count, ids, CRC over both.
std::vector<std::uint8_t> containerBytes(const std::vector<unsigned>& ids);
// The ids of a container file: as many as the count says and the bytes
// hold (a count of 0x80000000 or more, or one past the end, loads what is
// there). The CRC is not tested.
std::vector<unsigned> containerIds(const std::uint8_t* data, std::size_t size);
// Whether the bytes end with the CRC of what comes before it.
bool containerCrcHolds(const std::uint8_t* data, std::size_t size);

constexpr std::size_t kMaxContainerBytes = 64u << 20;

} // namespace Legacy
