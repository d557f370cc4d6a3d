#include "soundengine/framework/zqinstance.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/soundenginelogging.h"

namespace
{

// The patch-level parameters a new patch takes over from the one it replaces.
constexpr int kCarriedParameters[] = { 0, 1, 3, 4, 5, 20, 21, 76, 112 };

} // namespace

ZqInstance::ZqInstance(const ZqStreamInfo& streamInfo, const ZqPartFactory* factory)
    : m_streamInfo(streamInfo)
    , m_factory(factory ? *factory : ZqPartFactory::builtIn())
{
}

ZqInstance::~ZqInstance() = default;

std::unique_ptr<ZqPatch> ZqInstance::createPatch(const char* text, long length) const
{
    return ZqPatch::fromText(text, length, m_factory);
}

bool ZqInstance::setPatchSlot(int slot, std::unique_ptr<ZqPatch> patch, bool carry, bool)
{
    if (slot < 0 || slot >= kMaxPatchSlots) {
        qCWarning(log_vantor_engine) << "No patch slot" << slot << "in a sound-engine instance";
        return false;
    }
    const auto index = static_cast<size_t>(slot);
    std::unique_ptr<ZqPatch>& place = m_slots[index];
    if (carry && place && patch) {
        for (const int parameter : kCarriedParameters)
            patch->setParameter(parameter, place->getParameter(parameter));
    }
    m_live[index].store(patch.get(), std::memory_order_release);
    if (place)
        m_retired.push_back(std::move(place));
    place = std::move(patch);
    return true;
}

ZqPatch* ZqInstance::patchSlot(int slot) const
{
    if (slot < 0 || slot >= kMaxPatchSlots)
        return nullptr;
    return m_slots[static_cast<size_t>(slot)].get();
}

void ZqInstance::renderPatches(int frames) noexcept
{
    for (const std::atomic<ZqPatch*>& live : m_live) {
        if (ZqPatch* patch = live.load(std::memory_order_acquire))
            patch->render(frames);
    }
}

void ZqInstance::idlePatches()
{
    for (const std::unique_ptr<ZqPatch>& patch : m_slots) {
        if (patch)
            patch->idle();
    }
    // The engine log lines the audio thread left in its ring.
    ZqLOGFlush();
}
