#pragma once
// The sound engine's content cache: every file a part needs at run time
// (samples, plain data files) is loaded through it by path. An item asked for
// again while loaded is shared, not loaded twice; an item whose last
// reference goes counts down over IDLES_BEFORE_UNLOAD + 1 idle sweeps before
// it is unloaded, so a patch rebuilt a moment later finds it still there.
//
// Threads. load, attach, release and ContentUnloadQueue::add run on the
// control side; idle on the instance's idle thread; reference counts and the
// shared list are plain fields used only there. The audio thread only uses
// ContentUnloadQueue::next and releaseNext(content): it relinks nodes onto
// the cache's deferred-release list (single producer, single consumer, no
// locks) and never frees, allocates, locks or logs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ZqContent;
class ZqPathHandler;
class Sample;

// Base of everything the cache holds: a name (the path), an owned data block
// and a reference count (1 after construction).
class ZqContentItem
{
public:
    // `path` may be null (an item without a name).
    ZqContentItem(const char* path, std::unique_ptr<char[]> data, std::int64_t size, ZqContent* owner);
    virtual ~ZqContentItem();
    ZqContentItem(const ZqContentItem&) = delete;
    ZqContentItem& operator=(const ZqContentItem&) = delete;

    void attach() noexcept { ++m_refCount; }
    // The count drops; at 1 or less before, an unshared item deletes itself and
    // a shared one asks its owner for an unload (it stays listed).
    void release();

    const char* name() const noexcept { return m_hasName ? m_name.c_str() : nullptr; }
    const char* data() const noexcept { return m_data.get(); }
    char* data() noexcept { return m_data.get(); }
    std::int64_t size() const noexcept { return m_size; }
    bool isSample() const noexcept { return m_isSample; }
    ZqContent* owner() const noexcept { return m_owner; }
    int refCount() const noexcept { return m_refCount; }
    bool previewOnly() const noexcept { return m_previewOnly; }

protected:
    // Replaces the data block (its byte count stays what `size` says).
    void setData(std::unique_ptr<char[]> data, std::int64_t size) noexcept;
    void replaceData(std::unique_ptr<char[]> data) noexcept { m_data = std::move(data); }
    void markSample() noexcept { m_isSample = true; }

private:
    friend class ZqContent;

    std::string m_name;
    bool m_hasName = false;
    std::unique_ptr<char[]> m_data;
    std::int64_t m_size = 0;
    bool m_isSample = false;
    ZqContentItem* m_next = nullptr;
    ZqContent* m_owner = nullptr;
    int m_refCount = 1;
    bool m_previewOnly = false;
};

// Hands items from the thread that stops using them (a part's render) to
// the cache: one producer, one consumer, a permanent empty tail node.
class ContentUnloadQueue
{
public:
    struct List {
        List() = default;
        // Releases the item.
        ~List();
        List(const List&) = delete;
        List& operator=(const List&) = delete;
        std::atomic<ZqContentItem*> item { nullptr };
        std::atomic<List*> next { nullptr };
    };

    ContentUnloadQueue();
    ~ContentUnloadQueue();
    ContentUnloadQueue(const ContentUnloadQueue&) = delete;
    ContentUnloadQueue& operator=(const ContentUnloadQueue&) = delete;

    // Producer (control side): queues `item` (null is ignored). Allocates one node.
    void add(ZqContentItem* item);
    // Consumer: the item taken next, or null when the queue is empty.
    ZqContentItem* next() const noexcept;
    // Consumer, after next() gave an item: takes the head node off. With a
    // cache the node goes to its deferred-release list (the audio thread's
    // way: nothing freed here); without one the item is released at once.
    void releaseNext(ZqContent* content) noexcept;
    // Takes off and destroys every queued node, releasing their items.
    void clear();

private:
    List* m_head;
    List* m_tail;
};

// Told of items that come and go (events 0..4 of ZqContent).
class ZqContentObserver
{
public:
    virtual ~ZqContentObserver() = default;
    virtual void contentChanged(int event, const char* name) = 0;
};

class ZqContent
{
public:
    // Events of the observer.
    enum Event : int { Available = 0, Gone = 1, CannotOpen = 2, NoContent = 3, CacheGoes = 4 };

    static int MAX_DATA_FILE_SIZE; // 10 000 000: the largest non-audio file loaded
    static int IDLES_BEFORE_UNLOAD; // 4: the countdown of an unreferenced item
    static float MAX_PREVIEW_SEC; // 20: seconds of audio a preview load reads
    // The memory limit of the sample reader, in MiB: smaller files are read whole.
    static constexpr int kSampleMemoryLimitMB = 5;
    // The longest blob loadSampleAndRestoreMetadata reads.
    static constexpr std::int64_t kMaxBlobBytes = 64 << 20;

    struct SampleToRelocate {
        const char* oldPath = nullptr;
        const char* newPath = nullptr;
    };
    // One entry of the sample lists parts hand out for the data ids 'Zqls'
    // (loaded samples) and 'Zqms' (missing ones): the path, a name or none,
    // and the next entry. An entry owns the rest of its chain.
    struct SampleList {
        SampleList(const char* path, const char* name, SampleList* next);
        ~SampleList();
        SampleList(const SampleList&) = delete;
        SampleList& operator=(const SampleList&) = delete;
        std::string path;
        std::optional<std::string> name;
        SampleList* next = nullptr;

        // Takes ownership of a getData answer that is a list (null when there is none).
        static std::unique_ptr<SampleList> adopt(const char* data, long length) noexcept;
    };

    // Creates the path handler through the installed factory.
    ZqContent();
    // Unloads whatever is still shared (events 1), then event 4.
    ~ZqContent();
    ZqContent(const ZqContent&) = delete;
    ZqContent& operator=(const ZqContent&) = delete;

    // The item of `path` with one reference for the caller, or null (see the
    // events for why). With `share` it is found again by the next load of the
    // same path (backslashes count as slashes); `preview` reads at most
    // MAX_PREVIEW_SEC seconds of a sample (a shortened one is never shared).
    ZqContentItem* load(const char* path, bool share, bool preview);
    // Idle thread: deferred releases, the unload sweep, the byte report every 51st call.
    void idle();
    // Shares `item` (owner set, bytes counted, listed) or leaves it to its caller alone.
    ZqContentItem* newLoadedContent(ZqContentItem* item, bool share, bool preview);
    // Renames every live shared item of the old path (events 1 and 0); false
    // when none was renamed or no observer is set.
    bool relocateSample(const SampleToRelocate* relocate);

    // The loaded-sample-info blob: 'samp' records (the path, zero-padded to
    // four bytes) each followed by the sample's stored metadata records,
    // then a zero kind. Host byte order. The caller owns the bytes.
    std::unique_ptr<char[]> cacheLoadedSampleInfo(int& length) const;
    // Reads one sample's records of a blob from `*cursor` (`end` bounds the
    // walk; records that run past it end it): loads the sample of the first
    // 'samp' and restores its records; stops before a second 'samp' or on a
    // zero kind. Null when no sample was loaded.
    Sample* loadSampleAndRestoreMetadata(const char** cursor, const char* end);

    std::int64_t getLoadedContentBytes() const noexcept { return m_loadedBytes; }
    void contentNeedsUnload(ZqContentItem*) noexcept { ++m_unloadRequests; }
    // Audio thread: appends a node taken off an unload queue; frees nothing.
    void deferredDelete(ContentUnloadQueue::List* node) noexcept;

    ZqPathHandler* getPathHandler() const { return m_pathHandler.get(); }
    void setObserver(ZqContentObserver* observer) { m_observer = observer; }
    void allow32bitAudioFiles(bool allow) { m_allow32bit = allow; }
    void rexExtendSlices(bool extend) { m_rexExtendSlices = extend; }

    // The shared items, newest first (tests and tools).
    const ZqContentItem* firstLoaded() const noexcept { return m_loaded; }
    static const ZqContentItem* nextLoaded(const ZqContentItem* item) noexcept { return item->m_next; }
    // Files opened for reading since construction (a shared load opens none).
    long filesOpened() const noexcept { return m_filesOpened; }

private:
    void send(int event, const char* name) const;
    void unload(ZqContentItem* item);
    ZqContentItem* loadData(const char* path, std::unique_ptr<class ZqFile> file, bool share);
    // A region list (text starting with 0x01) rendered, saved as a WAV file
    // in the session folder ("%Session" of the path handler) under a unique
    // name, and named after that file; null when nothing renders or there is
    // no session folder.
    Sample* renderDorvathRegionListToSample(const char* text, bool share);
    // ".sfz" maps and ".scl"/".tun" tuning tables.
    ZqContentItem* loadMapOrTuning(
        const char* path, const char* suffix, std::unique_ptr<class ZqFile> file, bool share);

    std::unique_ptr<ZqPathHandler> m_pathHandler;
    ZqContentObserver* m_observer = nullptr;
    bool m_rexExtendSlices = true;
    bool m_allow32bit = true;
    ZqContentItem* m_loaded = nullptr;
    std::int64_t m_loadedBytes = 0;
    std::int64_t m_reportedBytes = 0;
    int m_unloadRequests = 0;
    int m_unloadRequestsDone = 0;
    int m_idleCount = 0;
    long m_filesOpened = 0;
    int m_mapDepth = 0;
    ContentUnloadQueue::List* m_deferredHead;
    std::atomic<ContentUnloadQueue::List*> m_deferredTail;
};
