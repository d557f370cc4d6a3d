#pragma once
// A sound-engine instance: numbered patch slots, each holding a patch whose
// parts render on the audio thread.
//
// Slots are filled on the idle thread; the audio thread reads the live
// patches through atomics. A patch put out of its slot is kept until the
// instance goes, since a render may still be reading it.

#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreaminfo.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class ZqPartFactory;

class ZqInstance
{
public:
    static constexpr int kMaxPatchSlots = 16;

    explicit ZqInstance(const ZqStreamInfo& streamInfo, const ZqPartFactory* factory = nullptr);
    virtual ~ZqInstance();
    ZqInstance(const ZqInstance&) = delete;
    ZqInstance& operator=(const ZqInstance&) = delete;

    // A patch read from `text` (`length` bytes, the NUL byte included) with
    // the instance's part types; null when the text cannot be read.
    virtual std::unique_ptr<ZqPatch> createPatch(const char* text, long length) const;
    // Puts `patch` into `slot`; with `carry` the patch-level parameters 0, 1,
    // 3, 4, 5, 20, 21, 76 and 112 come from the slot's previous patch, which
    // is retired. False (patch dropped, with a warning) for a slot out of range.
    [[nodiscard]] bool setPatchSlot(int slot, std::unique_ptr<ZqPatch> patch, bool carry, bool flag);
    ZqPatch* patchSlot(int slot) const;

    const ZqStreamInfo& streamInfo() const { return m_streamInfo; }

    // Audio thread: renders the live patches. Allocates, locks and logs nothing.
    virtual void renderPatches(int frames) noexcept;
    // Idle thread: the idle steps of the live patches' parts, then the engine log
    // lines other threads left for the idle thread.
    virtual void idlePatches();

private:
    const ZqStreamInfo m_streamInfo;
    const ZqPartFactory& m_factory;
    std::array<std::unique_ptr<ZqPatch>, kMaxPatchSlots> m_slots;
    std::array<std::atomic<ZqPatch*>, kMaxPatchSlots> m_live {};
    std::vector<std::unique_ptr<ZqPatch>> m_retired;
};
