#pragma once
// The observer a DSP object carries: it fans every notification of the
// object out to any number of observers, and defers the parameter changes
// (code 1) made off the idle thread to the object's idle(), which delivers
// each changed parameter once, with its latest value, in index order (the
// parameters, then 'mute' and 'solo'). Other codes, and code 1 on the idle
// thread, reach every observer at once. An observer that accepts immediate
// notifications hears deferred changes at once too; that answer is taken
// when it is added, never asked on the audio thread.
//
// Threads: notify runs on any thread and allocates, locks and logs nothing;
// the links are added by compare-and-swap and never freed while the chain
// lives, so a notify may walk them while the idle thread adds or removes
// observers (a removed observer may hear one notification already under
// way). Everything but notify runs on the idle thread.

#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <memory>

class ZqObserverChain : public qkObserver
{
public:
    explicit ZqObserverChain(qkDSP* dsp);
    ~ZqObserverChain() override;
    ZqObserverChain(const ZqObserverChain&) = delete;
    ZqObserverChain& operator=(const ZqObserverChain&) = delete;

    // Takes a free link, or pushes a new one.
    void addObserver(qkObserver* observer);
    // Clears every link that holds `observer`; the links stay.
    void delObserver(qkObserver* observer);
    bool hasObserver(const qkObserver* observer) const;

    void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override;
    void idle() override;
    bool acceptsImmediateNotify() const override;

    int slotCount() const { return m_slotCount; }

private:
    struct Link {
        Link* next = nullptr;
        std::atomic<qkObserver*> observer { nullptr };
        std::atomic<bool> immediate { false };
    };

    // The deferral slot of a parameter index, or -1.
    int slotOf(int index) const noexcept;
    static int idOfSlot(int slot, int slotCount) noexcept;

    std::atomic<Link*> m_links { nullptr };
    qkDSP* const m_dsp;
    const int m_slotCount;
    std::atomic<bool> m_pending { false };
    const std::unique_ptr<std::atomic<float>[]> m_pendingValues;
};
