#include "soundengine/framework/zqinstanceproxy.h"

#include "soundengine/framework/zqinstance.h"

#include <algorithm>

ZqInstanceProxy::ZqInstanceProxy(ZqInstance* instance)
    : m_instance(instance)
{
}

ZqInstanceProxy::~ZqInstanceProxy() = default;

std::unique_ptr<ZqPatch> ZqInstanceProxy::takePending(const ZqPatch* patch)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
        [patch](const std::unique_ptr<ZqPatch>& pending) { return pending.get() == patch; });
    if (!patch || found == m_pending.end())
        return nullptr;
    std::unique_ptr<ZqPatch> taken = std::move(*found);
    m_pending.erase(found);
    return taken;
}

ZqPatchProxy ZqInstanceProxy::keep(std::unique_ptr<ZqPatch> patch)
{
    if (!patch)
        return ZqPatchProxy();
    m_pending.push_back(std::move(patch));
    return ZqPatchProxy(m_pending.back().get());
}

ZqPatchProxy ZqInstanceProxy::createPatch(const char* text, long length)
{
    if (!m_instance)
        return ZqPatchProxy();
    ZqNotifyModification(m_instance);
    return keep(m_instance->createPatch(text, length));
}

ZqPatchProxy ZqInstanceProxy::createPatch(const char* path)
{
    if (!m_instance)
        return ZqPatchProxy();
    ZqNotifyModification(m_instance);
    return keep(m_instance->createPatch(path));
}

ZqContent* ZqInstanceProxy::getContent() const
{
    return m_instance ? m_instance->getContent() : nullptr;
}

void ZqInstanceProxy::destroyPatch(const ZqPatchProxy& proxy)
{
    ZqPatch* patch = proxy.patch();
    if (!m_instance || !patch)
        return;
    ZqNotifyModification(m_instance);
    if (std::unique_ptr<ZqPatch> pending = takePending(patch)) {
        pending.reset();
        return;
    }
    // A live patch is the instance's: it leaves its slot, and the renderer
    // lets it go before the idle thread frees it.
    for (int slot = 0; slot < m_instance->usedSlots(); ++slot) {
        if (m_instance->patchSlot(slot) == patch) {
            (void)m_instance->setPatchSlot(slot, nullptr, false, true);
            return;
        }
    }
    (void)m_instance->destroyPatch(patch, true);
}

int ZqInstanceProxy::getNumSlots() const
{
    return m_instance ? m_instance->usedSlots() : 0;
}

ZqPatchProxy ZqInstanceProxy::getSlotPatch(int slot) const
{
    if (!m_instance || slot < 0 || slot >= m_instance->usedSlots())
        return ZqPatchProxy();
    return ZqPatchProxy(m_instance->patchSlot(slot));
}

bool ZqInstanceProxy::setSlotPatch(int slot, const ZqPatchProxy& proxy)
{
    if (!m_instance || slot < 0 || slot >= ZqInstance::kMaxPatchSlots)
        return false;
    std::unique_ptr<ZqPatch> patch = takePending(proxy.patch());
    if (!patch)
        return false;
    const bool placed = m_instance->setPatchSlot(slot, std::move(patch), true, false);
    ZqNotifyModification(m_instance);
    return placed;
}

bool ZqInstanceProxy::clearSlotPatch(int slot)
{
    if (!m_instance)
        return false;
    const bool cleared = m_instance->setPatchSlot(slot, nullptr, true, false);
    ZqNotifyModification(m_instance);
    return cleared;
}

bool ZqInstanceProxy::movePatchSlot(int from, int to, bool shift)
{
    if (!m_instance)
        return false;
    m_instance->movePatchSlot(from, to, shift);
    ZqNotifyModification(m_instance);
    return true;
}
