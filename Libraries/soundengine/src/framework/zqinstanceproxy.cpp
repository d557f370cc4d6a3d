#include "soundengine/framework/zqinstanceproxy.h"

#include "soundengine/framework/zqinstance.h"

#include <algorithm>

ZqInstanceProxy::ZqInstanceProxy(ZqInstance* instance)
    : m_instance(instance, &m_gone)
{
}

ZqInstanceProxy::~ZqInstanceProxy()
{
    m_pending.clear();
}

ZqInstance* ZqInstanceProxy::instance() const
{
    return static_cast<ZqInstance*>(m_instance.getDSP());
}

void ZqInstanceProxy::InstanceGone::notify(qkDSP*, int code, int, float, const void*, int)
{
    if (code == kObjectGone)
        m_owner.m_pending.clear();
}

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
    if (!instance())
        return ZqPatchProxy();
    ZqNotifyModification(instance());
    return keep(instance()->createPatch(text, length));
}

ZqPatchProxy ZqInstanceProxy::createPatch(const char* path)
{
    if (!instance())
        return ZqPatchProxy();
    ZqNotifyModification(instance());
    return keep(instance()->createPatch(path));
}

ZqContent* ZqInstanceProxy::getContent() const
{
    return instance() ? instance()->getContent() : nullptr;
}

void ZqInstanceProxy::destroyPatch(const ZqPatchProxy& proxy)
{
    ZqPatch* patch = proxy.patch();
    if (!instance() || !patch)
        return;
    ZqNotifyModification(instance());
    if (std::unique_ptr<ZqPatch> pending = takePending(patch)) {
        pending.reset();
        return;
    }
    // A live patch is the instance's: it leaves its slot, and the renderer
    // lets it go before the idle thread frees it.
    for (int slot = 0; slot < instance()->usedSlots(); ++slot) {
        if (instance()->patchSlot(slot) == patch) {
            (void)instance()->setPatchSlot(slot, nullptr, false, true);
            return;
        }
    }
    (void)instance()->destroyPatch(patch, true);
}

int ZqInstanceProxy::getNumSlots() const
{
    return instance() ? instance()->usedSlots() : 0;
}

ZqPatchProxy ZqInstanceProxy::getSlotPatch(int slot) const
{
    if (!instance() || slot < 0 || slot >= instance()->usedSlots())
        return ZqPatchProxy();
    return ZqPatchProxy(instance()->patchSlot(slot));
}

bool ZqInstanceProxy::setSlotPatch(int slot, const ZqPatchProxy& proxy)
{
    if (!instance() || slot < 0 || slot >= ZqInstance::kMaxPatchSlots)
        return false;
    std::unique_ptr<ZqPatch> patch = takePending(proxy.patch());
    if (!patch)
        return false;
    const bool placed = instance()->setPatchSlot(slot, std::move(patch), true, false);
    ZqNotifyModification(instance());
    return placed;
}

bool ZqInstanceProxy::clearSlotPatch(int slot)
{
    if (!instance())
        return false;
    const bool cleared = instance()->setPatchSlot(slot, nullptr, true, false);
    ZqNotifyModification(instance());
    return cleared;
}

bool ZqInstanceProxy::movePatchSlot(int from, int to, bool shift)
{
    if (!instance())
        return false;
    instance()->movePatchSlot(from, to, shift);
    ZqNotifyModification(instance());
    return true;
}
