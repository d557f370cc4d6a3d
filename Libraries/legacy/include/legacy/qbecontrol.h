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
}

class QbeControl
{
public:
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

    // Keyed additions: true when stored.
    [[nodiscard]] bool addDataKeyIntIdInt(const char* name, std::uint32_t key, std::uint32_t value);
    [[nodiscard]] bool addDataKeyIntIdIntForBtree(const char* name, std::uint32_t key, std::uint32_t value);
    [[nodiscard]] bool addDataKeyIntIdStr(const char* name, std::uint32_t key, const std::wstring& text);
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

    // A NUL-terminated wide text as a string.
    static std::wstring getQbeString(const wchar_t* text);
    // The 16-bit units of a text with a zero unit; none when it holds more
    // than `units` units.
    static std::optional<std::vector<std::uint16_t>> units(const std::wstring& text, int maxUnits);

private:
    qbe::_qvt_wks* workspace() const { return m_workspace.get(); }

    std::string m_path;
    std::unique_ptr<qbe::_qvt_wks> m_workspace;
    std::string m_cacheBlocks;
    int m_lockMode = 1;
    int m_lastResult = 0;
    bool m_created = false;
    bool m_databaseOpen = false;
    Record m_record {};
};
