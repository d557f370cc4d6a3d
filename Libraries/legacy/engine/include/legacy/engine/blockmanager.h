#pragma once
// The one door to the engine's blocks: a workspace's files and its six block
// caches, every operation serialised behind the engine's block-manager mutex
// (all workspaces of the process share it).

#include "legacy/engine/blockcache.h"
#include "legacy/engine/filemanager.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qbe
{

constexpr int QVT_BM_ALL_CLASSES = 6; // classes 1 to 5 for qvt_bm_cache

class BlockManager
{
public:
    ~BlockManager();
    BlockManager(const BlockManager&) = delete;
    BlockManager& operator=(const BlockManager&) = delete;

    FileManager* files() const { return m_files.get(); }
    BlockCache* cache(int cls) const { return m_caches[static_cast<std::size_t>(cls)].get(); }

private:
    BlockManager() = default;
    static std::unique_ptr<BlockManager> make(std::unique_ptr<FileManager> files);
    [[nodiscard]] int close();

    std::unique_ptr<FileManager> m_files;
    std::array<std::unique_ptr<BlockCache>, QVT_FM_CLASSES> m_caches;

    friend std::unique_ptr<BlockManager> qvt_bm_create(const char*, int);
    friend std::unique_ptr<BlockManager> qvt_bm_open(const char*, int);
    friend int qvt_bm_close(std::unique_ptr<BlockManager>);
};

// A walk from block to block of one class under a single hold of the
// block manager's mutex, as a lookup's descent makes: each step's bytes stay
// valid until the next step or the walk's end, and no block is pinned. The
// mutex is held throughout, so nothing done during a walk may call another
// qvt_bm_ function or code that might (a caller's comparison function).
class BlockWalk
{
public:
    BlockWalk(BlockManager* manager, int cls);
    BlockWalk(const BlockWalk&) = delete;
    BlockWalk& operator=(const BlockWalk&) = delete;

    // The highest block number of the class (0 for a bad manager or class).
    std::uint32_t total() const;
    // The bytes of existing block k of the class; null with the error set.
    std::uint8_t* step(std::uint32_t block, std::uint32_t owner);
    // The bytes of block k when it is cached; null when it is not (or the
    // walk is bad or ended), with nothing read and no error set.
    std::uint8_t* cached(std::uint32_t block);
    // Ends the walk early: the mutex is let go and no step is valid any more.
    void end();

private:
    std::unique_lock<std::mutex> m_lock;
    BlockCache* m_cache = nullptr;
    int m_error = 0;
};

std::unique_ptr<BlockManager> qvt_bm_create(const char* path, int driver);
std::unique_ptr<BlockManager> qvt_bm_open(const char* path, int driver);
// Writes back every cache and closes the files; -1 when something could not
// be written (everything is closed either way).
[[nodiscard]] int qvt_bm_close(std::unique_ptr<BlockManager> manager);
std::uint32_t qvt_bm_get_block(
    BlockManager* manager, std::uint32_t block, std::uint32_t owner, int cls, std::uint8_t** out, int extend);
// Lets go of an unchanged pinned block and pins another in one step, as a
// walk from block to block does; the held pin is let go even on failure.
std::uint32_t qvt_bm_repin(
    BlockManager* manager, std::uint8_t* held, std::uint32_t block, std::uint32_t owner, int cls, std::uint8_t** out);
[[nodiscard]] int qvt_bm_block(std::uint8_t* block, int op, std::uint8_t* other = nullptr, int arg = 0);
[[nodiscard]] int qvt_bm_drop(BlockManager* manager, std::uint32_t block, int cls);
[[nodiscard]] int qvt_bm_cache(BlockManager* manager, int op, int cls, std::uint32_t owner);
// The highest block number a class has handed out (0 for a bad class).
std::uint32_t qvt_bm_total(BlockManager* manager, int cls);
// Sets (or, with null, ends) the ledger of a class: its freed blocks are
// entered there, nothing freed (see BlockLedger).
void qvt_bm_set_ledger(BlockManager* manager, int cls, BlockLedger* ledger);
// The head and the length of a class's free chain as its header says.
void qvt_bm_free_chain(BlockManager* manager, int cls, std::uint32_t* head, std::uint32_t* count);
// The block size of the workspace's files.
std::uint32_t qvt_bm_block_size(const BlockManager* manager);
// Writes every changed block of a class (6: of every class) and its header,
// then flushes each file it touched to its device once.
[[nodiscard]] int qvt_bm_sync(BlockManager* manager, int cls);
// Writes every changed block of classes 1 to 5 (not class 0) and their
// headers, flushes each touched file once, and leaves sync mode off.
[[nodiscard]] int qvt_bm_sync_data(BlockManager* manager);

} // namespace qbe
