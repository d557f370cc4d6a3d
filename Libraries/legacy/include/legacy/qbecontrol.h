#pragma once
// The engine wrapper of the drive database: owns one workspace (the
// controller's database folder on a drive), creates its indexes from five
// fixed descriptions, and does every keyed operation in one call that opens
// the named index, makes one engine call and closes the index again. Texts
// go to the engine as 16-bit units (the low 16 bits of each wide character)
// in bounded buffers: a text that does not fit makes the call fail, it is
// never cut here.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qbe
{
struct _qvt_wks;
struct _qvt_idx;
struct _qvt_cur;
} // namespace qbe

class QbeControl
{
public:
    // An index or cursor the caller owns; destroying it closes it.
    using Index = std::unique_ptr<qbe::_qvt_idx>;
    using Cursor = std::unique_ptr<qbe::_qvt_cur>;
    // Cursor moves: next, previous, back before the first, past the last.
    enum Direction { Next = 0, Previous = 1, BeforeFirst = 2, AfterLast = 3 };

    enum BtreeIndexType { IntKeyType = 0, StrKeyType = 1 };

    // Longest text key of the B-tree and n-gram indexes, in 16-bit units.
    static constexpr int kKeyUnits = 256;
    // Longest n-gram column (shorter than the key length).
    static constexpr int kNgramUnits = 255;
    // Longest stored master text, in units.
    static constexpr int kMasterUnits = 510;
    static constexpr std::size_t kRecordBytes = 2048;
    using Record = std::array<std::uint8_t, kRecordBytes>;

    // Opens the workspace in `path`, or creates and opens it. `cacheBlocks`
    // is the value of the five cache-size options of the open.
    explicit QbeControl(const std::wstring& path, std::string cacheBlocks = "100000");
    // Closes the workspace when it is still open.
    ~QbeControl();
    QbeControl(const QbeControl&) = delete;
    QbeControl& operator=(const QbeControl&) = delete;

    bool openWorkspace();
    [[nodiscard]] int createWorkspace();
    [[nodiscard]] int removeWorkspace();
    [[nodiscard]] int closeWorkspace();
    // Closes and opens the workspace again; whether it is open afterwards.
    bool cchSys();
    // Writes the cached blocks to the workspace files.
    [[nodiscard]] bool synCch();
    bool isDatabaseOpen() const { return m_databaseOpen; }
    bool created() const { return m_created; }
    int lastResult() const { return m_lastResult; }
    std::string getWorkingDrvName() const { return m_path; }
    void setReadLock() { m_lockMode = 1; }
    void setWriteLock() { m_lockMode = 2; }
    int lockMode() const { return m_lockMode; }

    // Index management: 0 when the index exists afterwards, else -1.
    bool isIndex(const char* name) const;
    [[nodiscard]] int createMTreeIndex(const char* name);
    [[nodiscard]] int createMTreeIndexKeyNoAuto(const char* name);
    [[nodiscard]] int createBTreeIndex(const char* name, BtreeIndexType type);
    [[nodiscard]] int createNgramIndex(const char* name);
    [[nodiscard]] int deleteIndex(const char* name);

    // The named index opened for the caller; none without a workspace or
    // when no index has the name.
    Index openIdx(const char* name) const;
    // Opens the named index as the current one; the index, the cursor and
    // the name it replaces are closed first. Null when it does not open.
    qbe::_qvt_idx* openIndex(const char* name);
    // Closes the current index, and its current cursor first; 0, or -1 when
    // none is open or the close failed.
    [[nodiscard]] int closeIndex();
    qbe::_qvt_idx* currentIndex() const { return m_currentIndex.get(); }
    const std::string& currentIndexName() const { return m_currentIndexName; }

    // Cursors: every entry (all), equal to a master key (MtreeCursolEq) or
    // to a B-tree key (TableEq: a number, or a text's 8-bit bytes). The forms
    // without an index work on the current index and make the cursor the
    // current one (the one they replace is closed); false, or none, when
    // there is no index or the cursor cannot be prepared.
    bool openCursolAll();
    static Cursor openCurAll(qbe::_qvt_idx* index);
    bool openMtreeCursolEq(std::uint32_t key);
    static Cursor openMtreeCursolEq(qbe::_qvt_idx* index, std::uint32_t key);
    bool openCursolTableEq(std::uint32_t key);
    static Cursor openCursolTableEq(qbe::_qvt_idx* index, std::uint32_t key);
    bool openCursolTableEq(const std::string& text);
    static Cursor openCursolTableEq(qbe::_qvt_idx* index, const std::string& text);
    // Executes the current cursor: 0, or -1.
    [[nodiscard]] int openCursolExe();
    // Moves the current cursor: 1 positioned on an entry, 0 past the end, -1 failure.
    [[nodiscard]] int moveCursol(int direction);
    void closeCursol();
    qbe::_qvt_cur* currentCursor() const { return m_currentCursor.get(); }
    // Closes the cursor, then the index; 0 when the index closed.
    [[nodiscard]] static int closeCurAndIdx(Cursor cursor, Index index);

    // The extended list: 4-byte ids kept ascending (equal ones kept), room for `count` at first,
    // growing by half of that; the list it replaces is released. False when
    // no workspace is open or the list cannot be made.
    [[nodiscard]] bool createExtIndex(int count);
    // Adds each number in order to the extended list or to `list`; false at
    // the first one refused, or without a list.
    [[nodiscard]] bool addDataExtIndex(const std::vector<std::uint32_t>& numbers);
    [[nodiscard]] static bool addDataExtIndex(qbe::_qvt_idx* list, const std::vector<std::uint32_t>& numbers);
    void releaseExtIndex();
    qbe::_qvt_idx* extendedList() const { return m_extendedList.get(); }

    // Keyed additions: true when stored.
    [[nodiscard]] bool addDataKeyIntIdInt(const char* name, std::uint32_t key, std::uint32_t value);
    [[nodiscard]] bool addDataKeyIntIdIntForBtree(const char* name, std::uint32_t key, std::uint32_t value);
    [[nodiscard]] bool addDataKeyIntIdStr(const char* name, std::uint32_t key, const std::wstring& text);
    // The numbers as one record under the caller's key (a master that
    // assigns its keys takes its own): the key it is stored under, or 0.
    [[nodiscard]] std::uint32_t addDataKeyIntIdBin(
        const char* name, std::uint32_t key, const std::vector<std::uint32_t>& numbers);
    // The id a master table assigned; none on any failure.
    [[nodiscard]] std::optional<std::uint32_t> addDataKeyAutoIdBin(
        const char* name, const std::vector<std::uint32_t>& numbers);
    [[nodiscard]] std::optional<std::uint32_t> addDataKeyAutoIdStr(const char* name, const std::wstring& text);
    // Collated (title collation) and plain text keys.
    [[nodiscard]] bool addDataKeyStrIdInt(const char* name, const std::wstring& text, std::uint32_t value);
    [[nodiscard]] bool addDataKeyStrIdIntWithoutCallBack(
        const char* name, const std::wstring& text, std::uint32_t value);
    // Eight columns under the value; an empty column is entered as " ".
    [[nodiscard]] bool addDataNgram(const char* name, const std::vector<std::wstring>& texts, std::uint32_t value);
    // Removes the eight columns of `addDataNgram` under the value.
    [[nodiscard]] bool delDataNgram(const char* name, const std::vector<std::wstring>& texts, std::uint32_t value);
    [[nodiscard]] bool updateMTreeIndexBin(
        const char* name, std::uint32_t key, const std::vector<std::uint32_t>& numbers);
    [[nodiscard]] bool updateMTreeIndexStr(const char* name, std::uint32_t key, const std::wstring& text);

    // Deletions: true when the engine removed something.
    [[nodiscard]] bool deleteDataByKeyInt(const char* name, std::uint32_t key);
    [[nodiscard]] bool deleteDataByKeyIntIdInt(const char* name, std::uint32_t key, std::uint32_t value);
    [[nodiscard]] bool deleteBTreeDataByIdInt(const char* name, std::uint32_t id);
    [[nodiscard]] bool deleteBTreeDataByIdIntWithSortCallback(const char* name, std::uint32_t id);
    // The one pair of a text key and a value, found in the title collation or
    // in plain order as it was entered; no walk over the whole index.
    [[nodiscard]] bool deleteDataByKeyStrIdInt(
        const char* name, const std::wstring& text, std::uint32_t value, bool collated);

    // Queries: none on a failure, 0 when nothing is stored.
    [[nodiscard]] std::optional<std::uint32_t> getBtreeIntTypeIdByStrKey(const char* name, const std::wstring& text);
    [[nodiscard]] std::optional<std::uint32_t> getBtreeIntTypeIdByStrKeyWithoutCallback(
        const char* name, const std::wstring& text);
    // The record under the key in this wrapper's buffer (zeros when none
    // is stored), valid until the next record read; null on a failure.
    const Record* getMtreeBinTypeIdByIntKey(const char* name, std::uint32_t key);
    // The stored text; empty when none; none on a failure.
    [[nodiscard]] std::optional<std::wstring> getMtreeStrTypeIdByIntKey(const char* name, std::uint32_t key);
    std::wstring getDataEqString(const char* name, std::uint32_t key);
    [[nodiscard]] std::optional<int> getCntAll(const char* name);
    [[nodiscard]] std::optional<int> getCntBtreeKeyInt(const char* name, std::uint32_t key);
    // Whether the key holds any entry, without counting them all.
    [[nodiscard]] std::optional<bool> hasBtreeKeyInt(const char* name, std::uint32_t key);
    [[nodiscard]] std::optional<std::vector<std::uint32_t>> getAllIntTypeKey(const char* name);
    [[nodiscard]] std::optional<std::vector<std::wstring>> getAllStrTypeKey(const char* name);
    // The track of a file by its folder path and file name, through the
    // path and file-name sorts and tables: 0 when the search ran (`id`
    // written only when found), -1 when the path is not registered or the
    // search failed (an index that would not open included). A trace of the
    // search goes to standard output.
    [[nodiscard]] int getMasterKeyfromPath(const std::wstring& path, const std::wstring& fileName, std::uint32_t& id);

    // A NUL-terminated wide text as a string.
    static std::wstring getQbeString(const wchar_t* text);
    // The 16-bit units of a text with a zero unit; none when it holds more
    // than `units` units.
    static std::optional<std::vector<std::uint16_t>> units(const std::wstring& text, int maxUnits);

private:
    qbe::_qvt_wks* workspace() const { return m_workspace.get(); }
    // The current cursor, index and extended list let go of, in that order.
    void releaseHandles();
    bool setCurrentCursor(Cursor cursor);

    std::string m_path;
    std::unique_ptr<qbe::_qvt_wks> m_workspace;
    Index m_currentIndex;
    Index m_extendedList;
    Cursor m_currentCursor;
    std::string m_currentIndexName;
    std::string m_cacheBlocks;
    int m_lockMode = 1;
    int m_lastResult = 0;
    bool m_created = false;
    bool m_databaseOpen = false;
    Record m_record {};
};
