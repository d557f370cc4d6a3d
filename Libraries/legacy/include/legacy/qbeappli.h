#pragma once
// The index layer of the drive database: the 51 named indexes the older
// controller reads (masters, browse tables, sort indexes, the search index
// and the information rows), the 60-byte music-master record, the genre
// list, and a track's registration, update and removal in every index. Each
// step's engine result is looked at: a failed registration is taken out
// again and reported, never answered with an id.

#include "legacy/track.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QbeControl;

namespace Legacy
{
struct Information {
    int first = 0;
    int second = 0;
};
} // namespace Legacy

class QbeAppli : public Legacy::TrackIndexReader
{
public:
    enum qbeIndexType : int {
        IDX_MUSIC_MASTER_N = 0,
        IDX_MUSIC_TITLE_MASTER_N = 1,
        IDX_GENRE_MASTER_N = 2,
        IDX_ARTIST_MASTER_N = 3,
        IDX_ALBUM_MASTER_N = 4,
        IDX_PATH_MASTER_N = 5,
        IDX_COMMENT_MASTER_N = 6,
        IDX_MUSICKEY_MASTER_N = 7,
        IDX_LABEL_MASTER_N = 8,
        IDX_FILENAME_MASTER_N = 9,
        IDX_MUSIC_MEMO_MASTER_N = 10,
        IDX_MUSIC_ISFILE_MASTER_N = 11,
        IDX_PATH_TABLE_N = 20,
        IDX_COMMENT_TABLE_N = 21,
        IDX_MUSICKEY_TABLE_N = 22,
        IDX_GENRE_TABLE_N = 23,
        IDX_ARTIST_TABLE_N = 24,
        IDX_ALBUM_TABLE_N = 25,
        IDX_BPM_TABLE_N = 26,
        IDX_PLAYBACKCOUNT_TABLE_N = 27,
        IDX_RECORDINGYEAR_TABLE_N = 28,
        IDX_DATEADDED_TABLE_N = 29,
        IDX_DURATION_TABLE_N = 30,
        IDX_TRACKNUMBER_TABLE_N = 31,
        IDX_BITRATE_TABLE_N = 32,
        IDX_LABEL_TABLE_N = 33,
        IDX_FILENAME_TABLE_N = 34,
        IDX_MEMO_TABLE_N = 35,
        IDX_TITLE_SORT_N = 40,
        IDX_BPM_SORT_N = 41,
        IDX_ARTIST_SORT_N = 42,
        IDX_ALBUM_SORT_N = 43,
        IDX_GENRE_SORT_N = 44,
        IDX_COMMENT_SORT_N = 45,
        IDX_MUSICKEY_SORT_N = 46,
        IDX_PATH_SORT_N = 47,
        IDX_LABEL_SORT_N = 48,
        IDX_FILENAME_SORT_N = 49,
        IDX_FULLPATH_SORT_N = 50,
        IDX_UNQ_TITLE_SORT_N = 54,
        IDX_UNQ_ARTIST_SORT_N = 55,
        IDX_UNQ_ALBUM_SORT_N = 56,
        IDX_UNQ_GENRE_SORT_N = 57,
        IDX_UNQ_COMMENT_SORT_N = 58,
        IDX_UNQ_MUSICKEY_SORT_N = 59,
        IDX_UNQ_PATH_SORT_N = 60,
        IDX_UNQ_LABEL_SORT_N = 61,
        IDX_UNQ_FILENAME_SORT_N = 62,
    };

    // The fifteen fields of the music-master record, in offset order.
    using MusicMasterData = std::array<std::uint32_t, 15>;
    using readDst = MusicMasterData;
    static constexpr std::size_t kMusicMasterBytes = 60;
    static constexpr int kGenreCount = 148;
    static constexpr int kMaxTracks = 100000;

    static const char* const IDX_MUSIC_MASTER;
    static const char* const IDX_MUSIC_TITLE_MASTER;
    static const char* const IDX_FULLPATH_SORT;
    static const char* const IDX_UNQ_USR_GENRE_SORT;
    static const char* const IDX_SEARCH;
    static const char* const IDX_INFORMATION_FLAG;
    static const wchar_t* const GENRE_NAMES[kGenreCount];

    // Creates or opens every index; the genre list is entered when it is
    // not complete yet. Then the workspace is closed and opened again.
    explicit QbeAppli(QbeControl* control);
    ~QbeAppli() override = default;
    QbeAppli(const QbeAppli&) = delete;
    QbeAppli& operator=(const QbeAppli&) = delete;

    // 0 when every index exists afterwards, else -1.
    int createMmIndexes();
    // Its steps: the twelve masters, the sixteen browse tables, the
    // twenty-one sorts (with the genre list), the search index and the
    // information index; 0 when all of the step's indexes exist, else -1.
    int createMmMasterIndex();
    int createMmBrowseIndex();
    int createMmSortIndex();
    int createMmSearchIndex();
    int createMmFlagIndex();
    // The free room a conversion wants on a drive: 100 MiB.
    static constexpr unsigned getNeedEmptySize() { return 100u * 1024u * 1024u; }
    int catalogueResult() const { return m_catalogueResult; }
    QbeControl* control() const { return m_control; }

    // The index of a selector; empty outside 0-11, 20-35 and 40-62.
    static std::string getIndexName(int selector);
    static std::wstring WStringToLower(const std::wstring& text);

    std::uint32_t getAllDataNum(int selector) const;
    // True when the music master holds the track limit or more, or cannot be counted.
    bool isNoMoreReg();
    // The most tracks the music master takes: kMaxTracks, the controller's
    // own, or fewer (a drive that is treated as nearly full).
    void setTrackLimit(int limit) noexcept { m_trackLimit = limit < 0 ? 0 : limit > kMaxTracks ? kMaxTracks : limit; }
    int trackLimit() const noexcept { return m_trackLimit; }
    std::string getDrvName() const;
    [[nodiscard]] bool synCch();

    std::vector<std::uint32_t> getKeyAllMaster(int selector) const;
    std::vector<std::uint32_t> getKeyAllBrowse(int selector) const;
    std::uint32_t getIdSort(int selector, const std::wstring& key) const;
    std::uint32_t getIdSortWithoutCallback(int selector, const std::wstring& key) const;
    std::wstring getIdMaster(int selector, std::uint32_t key) const;
    // The track's record; none when it is not stored or cannot be read.
    std::optional<MusicMasterData> getIdMusicMaster(std::uint32_t track) const;
    std::wstring getFileInfoText(int selector, std::uint32_t track) const;
    std::uint32_t getFileInfoNumber(int selector, std::uint32_t track) const;
    // The information row: the pair and the flag; none when not stored.
    std::optional<std::pair<Legacy::Information, int>> getFlagInfo(std::uint32_t row) const;

    // Legacy::Track(appli, id) reads through these.
    std::wstring masterText(int selector, unsigned identifier) const override;
    unsigned browseNumber(int selector, unsigned identifier) const override;

    // Registration: the new track id, or -1 (nothing left behind) when a
    // text would not fit its key or the engine failed.
    std::int64_t regMusicMaster(const Legacy::Track& track);
    // The bulk registration: the track's own play count and bit rate, no
    // title, comment or label (their fields stay 0 and enter no browse
    // table), no tempo text, memo state 2 ("MSC_MEMO" and "MEM_TBL"), and
    // the full path with every backslash made "/". Removed like any other.
    std::int64_t regMusicMasterMass(const Legacy::Track& track);
    // The id of a text attribute value (selectors 2 to 9), registering it
    // when new; none on a failure.
    std::optional<std::uint32_t> regIdMaster(int selector, const std::wstring& value);
    // The new information row, or none.
    std::optional<std::uint32_t> regInformationFlag(const Legacy::Information& pair, unsigned flag);

    // Single steps on the named indexes of a selector; the engine's answer.
    // The value's new id in the master (none when refused).
    std::optional<std::uint32_t> addDataToMaster(int masterSelector, const std::wstring& value);
    // The value in the master of a sort selector and its pair in the sort.
    std::optional<std::uint32_t> addMasterAndSort(int sortSelector, const std::wstring& value);
    [[nodiscard]] bool addDataToSort(int sortSelector, const std::wstring& key, std::uint32_t identifier);
    [[nodiscard]] bool addDataToSortWithoutCallBack(
        int sortSelector, const std::wstring& key, std::uint32_t identifier);
    [[nodiscard]] bool addDataToBrowse(int browseSelector, std::uint32_t key, std::uint32_t track);
    // The record's fifteen values in offset order.
    static std::vector<std::uint32_t> getMusicMasterData(const MusicMasterData& record);
    // A new track id for the record, or none.
    std::optional<std::uint32_t> addDataToMusicMaster(const std::vector<std::uint32_t>& values);
    // The record under the caller's key, or the one the music master
    // assigns: the key it is stored under, or 0.
    std::uint32_t addDataToMusicMasterNoAuto(std::uint32_t key, const std::vector<std::uint32_t>& values);
    std::optional<std::uint32_t> addDataToInformationFlag(const std::vector<std::uint32_t>& values);
    // The track under every browse key its record names (text keys of 0
    // name no value and are left out); false at the first refusal.
    [[nodiscard]] bool regBrowseIndex(std::uint32_t track, const MusicMasterData& record);
    [[nodiscard]] bool regBrowseMemo(std::uint32_t track, std::uint32_t state);
    [[nodiscard]] bool delDataMasterIndex(int masterSelector, std::uint32_t key);
    [[nodiscard]] bool delDataBrowseIndex(int browseSelector, std::uint32_t key, std::uint32_t track);
    [[nodiscard]] bool delDataSortIndex(int sortSelector, std::uint32_t identifier);
    [[nodiscard]] bool delDataSortIndexWithoutCallback(int sortSelector, std::uint32_t identifier);
    // The track's memo pair (state 1) and its "MSC_ISFILE" entry.
    [[nodiscard]] bool deleteMemoInfo(std::uint32_t track);
    [[nodiscard]] bool deleteIsFileInfo(std::uint32_t track);

    // Carries a changed record into the indexes; false when the track is
    // not registered or the engine failed.
    [[nodiscard]] bool updateMasterIndex(std::uint32_t track, const Legacy::Track& newTrack);
    // Removes the track from every index; false when it is not registered
    // or a removal failed.
    [[nodiscard]] bool deleteIndexData(std::uint32_t track);

    // The track as the indexes hold it (path = folder followed by file name).
    Legacy::Track getTagTypeMusicMasterData(std::uint32_t track) const;

    // The eight search columns of a track's stored values.
    static std::vector<std::wstring> searchColumns(const std::wstring& title, const std::wstring& genre,
        const std::wstring& artist, const std::wstring& album, const std::wstring& comment, const std::wstring& label,
        const std::wstring& folderPath);
    // The eight search columns of a record as registration gives it (the
    // folder path's last part in the eighth).
    static std::vector<std::wstring> getRegNgramString(const Legacy::Track& track);
    // Enters the record's search columns under the track.
    [[nodiscard]] bool regSearchIndex(std::uint32_t track, const Legacy::Track& record);
    std::uint32_t getKeyOfSameData(const std::wstring& fullPath) const;
    // The track of a full path found through its folder and file name in
    // the path and file-name indexes; 0 when it is not registered.
    std::uint32_t getKeyByPath(const std::wstring& path) const;
    // The track registered under the full path: 0 when none, none on a failure.
    std::optional<std::uint32_t> findFullPath(const std::wstring& fullPath) const;

    // The text as registration keeps it: leading spaces removed where the
    // attribute asks for it, longer texts cut to the key length.
    static std::wstring storedText(int masterSelector, const std::wstring& value);
    static std::wstring tempoText(unsigned bpm);

private:
    struct Stored {
        MusicMasterData record {};
        std::wstring title, genre, artist, album, comment, musicKey, label, path, fileName;
    };
    std::optional<Stored> readStored(std::uint32_t track) const;
    std::vector<std::wstring> searchColumns(const Stored& stored) const;
    bool enterGenres();
    // The memo state of a track of the bulk registration.
    static constexpr std::uint32_t kMassMemoState = 2;
    std::int64_t registerTrack(const Legacy::Track& track, bool mass);
    // The steps after the music master, with the values `entry` holds.
    bool registerSteps(std::uint32_t track, const Stored& entry, const std::wstring& fullPath, bool mass);
    // The key of "FPT_SRT": folder and file name, with "/" for every
    // backslash after the bulk registration.
    static std::wstring fullPathOf(const Stored& s, bool mass);
    // The track came in through the bulk registration (memo state 2).
    bool isMassRegistered(std::uint32_t track) const;
    // The member of a text attribute's stored value, by its master.
    static std::wstring Stored::*memberOf(int master);
    bool removeBrowse(const Stored& s, int selector, std::uint32_t track);
    bool removeAll(std::uint32_t track, const Stored& stored, bool mass);

    QbeControl* m_control;
    int m_catalogueResult = -1;
    // The music master's size: counted once, then kept by registration and removal.
    std::optional<int> m_trackCount;
    int m_trackLimit = kMaxTracks;
};

// Copies one file in 512-byte blocks; false (no partial file left) when a
// read, write or close fails.
bool copy(const wchar_t* source, const wchar_t* destination);
// Copies the file to `destination`, making its folders first when it is
// not there yet: the destination, or empty when its folder cannot be made
// or the copy failed. The size and flag are not used.
std::wstring copyFileAndMemo(
    const std::wstring& source, const std::wstring& destination, std::int64_t size = 0, bool flag = false);
