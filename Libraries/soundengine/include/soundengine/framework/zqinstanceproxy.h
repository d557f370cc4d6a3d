#pragma once
// The editing handle on an instance's patches and slots for code outside the
// audio path. A patch it creates stays with the proxy until it is put into a
// slot (the instance then owns it) or destroyed; one never put into a slot
// goes with the proxy. Without an instance every operation does nothing and
// answers 0, false or a patch proxy on nothing. The proxy watches its
// instance: when the instance goes, the patches it still holds go first and
// it answers as a proxy without one. Every change calls the modification
// hook with the instance. Idle thread only.

#include "soundengine/framework/zqpatchproxy.h"

#include <memory>
#include <vector>

class ZqContent;
class ZqInstance;
class ZqPatch;

class ZqInstanceProxy
{
public:
    explicit ZqInstanceProxy(ZqInstance* instance = nullptr);
    ~ZqInstanceProxy();
    ZqInstanceProxy(const ZqInstanceProxy&) = delete;
    ZqInstanceProxy& operator=(const ZqInstanceProxy&) = delete;

    ZqInstance* instance() const;

    // A new patch from patch XML (`length` bytes); a proxy on nothing when
    // the instance refuses the text.
    ZqPatchProxy createPatch(const char* text, long length);
    // A new patch from the patch file at `path`, loaded through the instance's content cache.
    ZqPatchProxy createPatch(const char* path);
    // A patch this proxy created and never put into a slot is destroyed at
    // once (its observers hear code 0); a live one leaves its slot and the
    // instance at once, and goes when the instance retires it.
    void destroyPatch(const ZqPatchProxy& patch);

    int getNumSlots() const;
    ZqPatchProxy getSlotPatch(int slot) const;
    // Puts a patch this proxy created into `slot` (carrying the slot's
    // parameters; the old patch fades out). False for a slot out of range and
    // for a patch that is not this proxy's to hand over (a live one).
    bool setSlotPatch(int slot, const ZqPatchProxy& patch);
    bool clearSlotPatch(int slot);
    bool movePatchSlot(int from, int to, bool shift);

    ZqContent* getContent() const;

    // The patches created and not yet put into a slot.
    int pendingPatches() const { return static_cast<int>(m_pending.size()); }

private:
    ZqPatchProxy keep(std::unique_ptr<ZqPatch> patch);
    std::unique_ptr<ZqPatch> takePending(const ZqPatch* patch);

    // Hears the instance go and lets the patches it made go before it.
    class InstanceGone : public qkObserver
    {
    public:
        explicit InstanceGone(ZqInstanceProxy& owner)
            : m_owner(owner)
        {
        }
        void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override;

    private:
        ZqInstanceProxy& m_owner;
    };

    std::vector<std::unique_ptr<ZqPatch>> m_pending;
    InstanceGone m_gone { *this };
    qkDSPProxy m_instance;
};
