#include "soundengine/framework/zqcontent.h"

#include "soundengine/framework/dorvathregion.h"
#include "soundengine/framework/samplemaphalion.h"
#include "soundengine/framework/samplemapsfz.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/tuningtable.h"

#include "soundengine/framework/sample.h"
#include "soundengine/framework/samplefile.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqlog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

int ZqContent::MAX_DATA_FILE_SIZE = 10000000;
int ZqContent::IDLES_BEFORE_UNLOAD = 4;
float ZqContent::MAX_PREVIEW_SEC = 20.0f;

namespace
{

constexpr std::int32_t kind(const char (&c)[5])
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8)
        | static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])));
}

constexpr std::int32_t kSampleRecord = kind("samp");
constexpr std::int32_t kBigEndianRecord = kind("bigE");

void append32(std::vector<char>& out, std::int32_t value)
{
    const char* bytes = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

std::int32_t read32(const char* p)
{
    std::int32_t value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

} // namespace

// --- ZqContentItem -----------------------------------------------------------------------

ZqContentItem::ZqContentItem(const char* path, std::unique_ptr<char[]> data, std::int64_t size, ZqContent* owner)
    : m_name(path ? path : "")
    , m_hasName(path != nullptr)
    , m_data(std::move(data))
    , m_size(size)
    , m_owner(owner)
{
}

ZqContentItem::~ZqContentItem() = default;

void ZqContentItem::setData(std::unique_ptr<char[]> data, std::int64_t size) noexcept
{
    m_data = std::move(data);
    m_size = size;
}

void ZqContentItem::release()
{
    if (m_refCount-- > 1)
        return;
    if (!m_owner) {
        delete this;
        return;
    }
    m_owner->contentNeedsUnload(this);
}

// --- ZqContent::SampleList --------------------------------------------------------------------

ZqContent::SampleList::SampleList(const char* path, const char* name, SampleList* next)
    : path(path ? path : "")
    , next(next)
{
    if (name)
        this->name = std::string(name);
}

ZqContent::SampleList::~SampleList()
{
    // Iteratively, so that a long list cannot exhaust the stack.
    SampleList* rest = next;
    while (rest) {
        SampleList* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

// --- ContentUnloadQueue ----------------------------------------------------------------------

ContentUnloadQueue::List::~List()
{
    if (ZqContentItem* held = item.exchange(nullptr))
        held->release();
}

ContentUnloadQueue::ContentUnloadQueue()
    : m_head(new List)
    , m_tail(m_head)
{
}

ContentUnloadQueue::~ContentUnloadQueue()
{
    for (List* node = m_head; node;) {
        List* next = node->next.load(std::memory_order_acquire);
        delete node;
        node = next;
    }
}

void ContentUnloadQueue::add(ZqContentItem* item)
{
    if (!item)
        return;
    List* spare = new List;
    // The link before the item: a consumer that sees the item sees the link.
    m_tail->next.store(spare, std::memory_order_release);
    m_tail->item.store(item, std::memory_order_release);
    m_tail = spare;
}

ZqContentItem* ContentUnloadQueue::next() const noexcept
{
    return m_head->item.load(std::memory_order_acquire);
}

void ContentUnloadQueue::releaseNext(ZqContent* content) noexcept
{
    List* taken = m_head;
    List* next = taken->next.load(std::memory_order_acquire);
    if (!next)
        return;
    m_head = next;
    if (content) {
        content->deferredDelete(taken);
        return;
    }
    delete taken; // releases its item on this thread
}

void ContentUnloadQueue::clear()
{
    while (m_head->next.load(std::memory_order_acquire)) {
        List* taken = m_head;
        m_head = taken->next.load(std::memory_order_acquire);
        delete taken;
    }
}

// --- ZqContent ------------------------------------------------------------------------------

std::unique_ptr<ZqContent::SampleList> ZqContent::SampleList::adopt(const char* data, long length) noexcept
{
    if (!data || length <= 0)
        return nullptr;
    return std::unique_ptr<SampleList>(reinterpret_cast<SampleList*>(const_cast<char*>(data)));
}

ZqContent::ZqContent()
    : m_pathHandler(ZqPathHandler::newZqPathHandler())
    , m_deferredHead(new ContentUnloadQueue::List)
    , m_deferredTail(m_deferredHead)
{
    ZqLOG(1, "content %p", static_cast<void*>(this));
}

ZqContent::~ZqContent()
{
    ZqLOG(1, "~content %p", static_cast<void*>(this));
    for (ContentUnloadQueue::List* node = m_deferredHead; node;) {
        ContentUnloadQueue::List* next = node->next.load(std::memory_order_acquire);
        delete node;
        node = next;
    }
    while (m_loaded)
        unload(m_loaded);
    send(CacheGoes, nullptr);
}

void ZqContent::send(int event, const char* name) const
{
    if (m_observer)
        m_observer->contentChanged(event, name);
}

void ZqContent::unload(ZqContentItem* item)
{
    for (ZqContentItem** link = &m_loaded; *link; link = &(*link)->m_next) {
        if (*link == item) {
            *link = item->m_next;
            break;
        }
    }
    ZqLOG(32, "  unload shared content: %s", item->name() ? item->name() : "");
    send(Gone, item->name());
    m_loadedBytes -= item->m_size;
    item->m_owner = nullptr;
    delete item;
}

void ZqContent::deferredDelete(ContentUnloadQueue::List* node) noexcept
{
    node->next.store(nullptr, std::memory_order_relaxed);
    ContentUnloadQueue::List* tail = m_deferredTail.load(std::memory_order_relaxed);
    tail->next.store(node, std::memory_order_release);
    m_deferredTail.store(node, std::memory_order_relaxed);
}

ZqContentItem* ZqContent::newLoadedContent(ZqContentItem* item, bool share, bool preview)
{
    if (!item)
        return nullptr;
    if (!share) {
        item->m_owner = nullptr;
        return item;
    }
    item->m_owner = this;
    m_loadedBytes += item->m_size;
    item->m_next = m_loaded;
    m_loaded = item;
    if (preview)
        item->m_previewOnly = true;
    else
        send(Available, item->name());
    return item;
}

ZqContentItem* ZqContent::load(const char* given, bool share, bool preview)
{
    if (!given || !*given)
        return nullptr;
    // A working copy that always holds the whole path; backslashes become slashes.
    const std::size_t length = std::strlen(given);
    std::vector<char> path(std::max<std::size_t>(1024, length + 1), '\0');
    std::memcpy(path.data(), given, length);
    std::replace(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(length), '\\', '/');
    if (path[0] == '\x01')
        return renderDorvathRegionListToSample(path.data(), share);
    ZqLOG(32, "  content::load %s", path.data());
    if (path[0] == '/' || (path[0] >= 'A' && path[1] == ':'))
        (void)m_pathHandler->fixPath(path.data(), static_cast<int>(path.size()));
    path.back() = '\0';

    for (ZqContentItem* item = m_loaded; item; item = item->m_next) {
        if (item->m_hasName && item->m_name == path.data() && item->m_refCount > -IDLES_BEFORE_UNLOAD) {
            item->m_refCount = item->m_refCount <= 0 ? 1 : item->m_refCount + 1;
            ZqLOG(32, "    content already loaded - will be shared");
            if (item->m_previewOnly && !preview) {
                item->m_previewOnly = false;
                send(Available, item->name());
            }
            return item;
        }
    }

    std::unique_ptr<ZqFile> file = m_pathHandler->openRead(path.data());
    if (!file) {
        ZqLOG(32, "Could not open file");
        if (!preview)
            send(CannotOpen, path.data());
        return nullptr;
    }
    ++m_filesOpened;
    const std::int64_t fileLength = file->getSize();
    const std::size_t n = std::strlen(path.data());
    char suffix[5] = {};
    if (n >= 4) {
        for (int i = 0; i < 4; ++i)
            suffix[i] = static_cast<char>(path[n - 4 + static_cast<std::size_t>(i)] | 0x20);
    }
    if (!std::strcmp(suffix, ".rex") || !std::strcmp(suffix, ".rx2") || !std::strcmp(suffix, ".rcy")) {
        ZqLOG(0, "No REX support");
        send(NoContent, path.data());
        return nullptr;
    }
    if (!std::strcmp(suffix, ".sfz") || !std::strcmp(suffix, ".fxp") || !std::strcmp(suffix, ".scl")
        || !std::strcmp(suffix, ".tun"))
        return loadMapOrTuning(path.data(), suffix, std::move(file), share);
    auto sample = std::make_unique<Sample>(path.data());
    SampleFile reader;
    const bool read = reader.readFile(
        sample.get(), file.get(), kSampleMemoryLimitMB, fileLength, m_allow32bit, preview ? MAX_PREVIEW_SEC : 0.0f);
    if (!reader.getErrorText().empty())
        ZqLOG(32, "%s", reader.getErrorText().c_str());
    if (read) {
        file.reset();
        const bool shareable = share && sample->framesNotLoaded == 0;
        return newLoadedContent(sample.release(), shareable, preview);
    }
    if (!reader.getErrorText().empty()) {
        send(NoContent, path.data());
        return nullptr;
    }
    sample.reset();
    return loadData(path.data(), std::move(file), share);
}

ZqContentItem* ZqContent::loadData(const char* path, std::unique_ptr<ZqFile> file, bool share)
{
    const std::int64_t size = file->getSize();
    if (size > MAX_DATA_FILE_SIZE) {
        ZqLOG(32, "File is too big");
        return nullptr;
    }
    long length = static_cast<long>(size);
    std::unique_ptr<char[]> bytes = file->read(length, 0);
    file.reset();
    if (!bytes || length <= 0) {
        ZqLOG(32, "Could not read file");
        return nullptr;
    }
    return newLoadedContent(new ZqContentItem(path, std::move(bytes), length, this), share, false);
}

Sample* ZqContent::renderDorvathRegionListToSample(const char* text, bool share)
{
    auto region = std::make_unique<DorvathRegion>(text);
    if (region->frames == 0)
        return nullptr;
    const std::unique_ptr<char[]> session(m_pathHandler->resolvePath("%Session"));
    if (!session || !*session.get()) {
        ZqLOG(0, "Render DV regions: No session path");
        return nullptr;
    }
    std::string path = session.get();
    if (path.back() != '/')
        path += '/';
    path += region->renderName() + ".wav";
    if (!WriteWAV::newUniqueFilename(path)) {
        ZqLOG(0, "Render DV regions: Could not create %s", path.c_str());
        return nullptr;
    }
    if (!WriteWAV::saveAs(*region, path.c_str(), !m_allow32bit)) {
        // A sample named after a file that does not hold it would be saved
        // with the session: none, and no partial file left behind.
        ZqLOG(0, "Render DV regions: Could not write %s", path.c_str());
        (void)std::remove(path.c_str());
        return nullptr;
    }
    std::vector<char> fixed(std::max<std::size_t>(1024, path.size() + 1), '\0');
    std::memcpy(fixed.data(), path.data(), path.size());
    (void)m_pathHandler->fixPath(fixed.data(), static_cast<int>(fixed.size()));
    fixed.back() = '\0';
    region->m_name = fixed.data();
    region->m_hasName = true;
    if (!share)
        return region.release();
    return static_cast<Sample*>(newLoadedContent(region.release(), true, false));
}

ZqContentItem* ZqContent::loadMapOrTuning(
    const char* path, const char* suffix, std::unique_ptr<ZqFile> file, bool share)
{
    const std::int64_t size = file->getSize();
    if (size <= 0 || size > MAX_DATA_FILE_SIZE) {
        ZqLOG(32, "File is too big");
        return nullptr;
    }
    long length = static_cast<long>(size);
    std::unique_ptr<char[]> bytes = file->read(length, 0);
    file.reset();
    if (!bytes || length <= 0) {
        ZqLOG(32, "Could not read file");
        return nullptr;
    }
    if (!std::strcmp(suffix, ".sfz") || !std::strcmp(suffix, ".fxp")) {
        // A map loads samples only; the depth guard keeps a map from loading maps.
        if (m_mapDepth > 0)
            return nullptr;
        ++m_mapDepth;
        std::unique_ptr<ZqContentItem> map;
        bool zones = false;
        if (!std::strcmp(suffix, ".sfz")) {
            auto sfz = std::make_unique<SampleMapSFZ>(path, std::move(bytes), length, this);
            zones = sfz->gotZones();
            map = std::move(sfz);
        } else {
            auto halion = std::make_unique<SampleMapHalion>(path, std::move(bytes), length, this);
            zones = halion->gotZones();
            map = std::move(halion);
        }
        --m_mapDepth;
        if (!zones)
            return nullptr;
        return newLoadedContent(map.release(), share, false);
    }
    std::unique_ptr<char[]> table = !std::strcmp(suffix, ".scl") ? loadTuningScaleSCL(std::move(bytes), length)
                                                                 : loadTuningScaleTUN(std::move(bytes), length);
    return newLoadedContent(new ZqContentItem(path, std::move(table), length, this), share, false);
}

void ZqContent::idle()
{
    // Deferred releases: the nodes the audio thread handed over.
    while (ContentUnloadQueue::List* next = m_deferredHead->next.load(std::memory_order_acquire)) {
        ContentUnloadQueue::List* old = m_deferredHead;
        m_deferredHead = next;
        if (ZqContentItem* item = next->item.exchange(nullptr, std::memory_order_acq_rel))
            item->release();
        old->next.store(nullptr, std::memory_order_relaxed);
        delete old;
    }
    // The unload sweep.
    if (m_unloadRequests != m_unloadRequestsDone) {
        const int requests = m_unloadRequests;
        bool metUnreferenced = false;
        for (ZqContentItem* item = m_loaded; item;) {
            ZqContentItem* next = item->m_next;
            if (item->m_refCount <= 0) {
                metUnreferenced = true;
                if (item->m_refCount-- <= -IDLES_BEFORE_UNLOAD)
                    unload(item);
            }
            item = next;
        }
        if (!metUnreferenced)
            m_unloadRequestsDone = requests;
    }
    // The byte report, every 51st call.
    if (m_idleCount++ >= 50) {
        m_idleCount = 0;
        if (m_loadedBytes != m_reportedBytes) {
            ZqLOG(32, "  content = %ld bytes (was: %ld)", static_cast<long>(m_loadedBytes),
                static_cast<long>(m_reportedBytes));
            m_reportedBytes = m_loadedBytes;
        }
    }
}

bool ZqContent::relocateSample(const SampleToRelocate* relocate)
{
    if (!relocate || !relocate->oldPath || !relocate->newPath || !m_observer)
        return false;
    bool relocated = false;
    for (ZqContentItem* item = m_loaded; item; item = item->m_next) {
        if (item->m_hasName && item->m_name == relocate->oldPath && item->m_refCount > -IDLES_BEFORE_UNLOAD) {
            send(Gone, item->name());
            item->m_name = relocate->newPath;
            send(Available, item->name());
            relocated = true;
        }
    }
    return relocated;
}

std::unique_ptr<char[]> ZqContent::cacheLoadedSampleInfo(int& length) const
{
    std::vector<char> blob;
    blob.reserve(32);
    for (const ZqContentItem* item = m_loaded; item; item = item->m_next) {
        if (item->m_refCount <= 0 || !item->m_isSample || !item->m_hasName)
            continue;
        const auto* sample = static_cast<const Sample*>(item);
        const std::size_t padded = (item->m_name.size() + 1 + 3) / 4 * 4;
        append32(blob, kSampleRecord);
        append32(blob, static_cast<std::int32_t>(padded));
        std::vector<char> name(padded, '\0');
        std::memcpy(name.data(), item->m_name.c_str(), item->m_name.size());
        blob.insert(blob.end(), name.begin(), name.end());
        for (const Sample::Metadata* record = sample->metadata(); record; record = record->next()) {
            std::int32_t recordKind = 0;
            int recordLength = 0;
            const char* bytes = record->serialize(recordKind, recordLength);
            if (!bytes || recordLength <= 0)
                continue;
            append32(blob, recordKind);
            append32(blob, recordLength);
            blob.insert(blob.end(), bytes, bytes + recordLength);
        }
    }
    append32(blob, 0);
    length = static_cast<int>(blob.size());
    auto out = std::make_unique<char[]>(blob.size());
    std::memcpy(out.get(), blob.data(), blob.size());
    return out;
}

Sample* ZqContent::loadSampleAndRestoreMetadata(const char** cursor, const char* end)
{
    if (!cursor || !*cursor || !end || end < *cursor)
        return nullptr;
    Sample* sample = nullptr;
    bool swap = false;
    const char* at = *cursor;
    while (end - at >= 4) {
        const std::int32_t recordKind = read32(at);
        if (recordKind == 0)
            break;
        if (end - at < 8)
            break;
        const std::int64_t recordLength = read32(at + 4);
        // Every record lies inside the blob: "8 + length" never steps past it.
        if (recordLength < 0 || recordLength > end - at - 8)
            break;
        const char* payload = at + 8;
        if (recordKind == kBigEndianRecord) {
            swap = !swap;
        } else if (recordKind == kSampleRecord) {
            if (sample)
                break; // the next sample's record: the caller calls again
            const char* zero = static_cast<const char*>(std::memchr(payload, 0, static_cast<size_t>(recordLength)));
            if (!zero)
                break;
            ZqContentItem* item = load(payload, true, false);
            sample = item && item->isSample() ? static_cast<Sample*>(item) : nullptr;
            if (item && !sample)
                item->release();
        } else if (sample) {
            sample->deserializeMetadata(recordKind, static_cast<int>(recordLength), payload, swap);
        }
        at += 8 + recordLength;
    }
    *cursor = at;
    return sample;
}
