#include "playback/dsp/dspchain.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>

namespace ulvo
{

DspChain::DspChain()
    : m_bypassBuffer(new AudioBuffer)
{
    publish();
}

DspChain::~DspChain() = default;

void DspChain::publish()
{
    // A new copy starts the render-side records again, but a block the chain
    // has faded out stays out: starting it as not yet bypassed would fade
    // its output in and out again over one block.
    std::vector<Slot> blocks = m_slots;
    if (crossfadeOnBypassChange) {
        for (Slot& slot : blocks)
            slot.bypassApplied = slot.dsp && slot.dsp->isBypassed();
    }
    m_published.publish(Lists { std::move(blocks), m_delegates });
}

bool DspChain::needsResetFor(const Dsp& dsp) const noexcept
{
    const qkStreamInfo* own = streamInfo();
    const qkStreamInfo* theirs = dsp.streamInfo();
    if (!own)
        return false;
    if (!theirs)
        return true;
    return theirs->getSampleRate() != own->getSampleRate() || own->getMaxFrames() < theirs->getMaxFrames();
}

void DspChain::resetDspIfNeeded(Dsp* dsp)
{
    if (dsp && needsResetFor(*dsp))
        (void)dsp->reset(streamInfo());
}

void DspChain::setDspToSlot(Dsp* dsp, unsigned int index)
{
    if (m_slots.size() <= index)
        m_slots.resize(static_cast<size_t>(index) + 1);
    Slot& slot = m_slots[index];
    if (slot.dsp.get() == dsp)
        return;
    resetDspIfNeeded(dsp);
    slot.dsp = dsp;
    collectIdlers();
    publish();
}

void DspChain::collectIdlers()
{
    m_idlers.clear();
    ++m_idlersGeneration;
    for (const Slot& slot : m_slots) {
        if (slot.dsp && slot.dsp->hasIdleWork())
            m_idlers.push_back(slot.dsp.get());
    }
}

Dsp* DspChain::dspInSlot(unsigned int index) const
{
    return index < m_slots.size() ? m_slots[index].dsp.get() : nullptr;
}

bool DspChain::rendersInSlot(const Dsp* dsp, unsigned int index) noexcept
{
    if (!dsp)
        return false;
    Published<Lists>::Reader reader(m_published);
    const std::vector<Slot>& blocks = reader.value().blocks;
    return index < blocks.size() && blocks[index].dsp.get() == dsp && dsp->isActive();
}

void DspChain::setBypassForSlot(bool bypass, unsigned int index)
{
    if (index >= m_slots.size() || m_slots[index].bypass == bypass)
        return;
    m_slots[index].bypass = bypass;
    publish();
}

bool DspChain::bypassForSlot(unsigned int index) const
{
    return index < m_slots.size() && m_slots[index].bypass;
}

void DspChain::registerAudioDelegate(AudioDelegate* delegate)
{
    if (!delegate)
        return;
    delegate->setDezipStep(m_dezipStep);
    m_delegates.emplace_back(delegate);
    publish();
}

void DspChain::removeAudioDelegate(AudioDelegate* delegate)
{
    const auto found = std::find_if(m_delegates.begin(), m_delegates.end(),
        [delegate](const refptr<AudioDelegate>& d) { return d.get() == delegate; });
    if (found == m_delegates.end())
        return;
    m_delegates.erase(found);
    publish();
}

bool DspChain::hasAudioDelegate(AudioDelegate* delegate) const
{
    return std::any_of(m_delegates.begin(), m_delegates.end(),
        [delegate](const refptr<AudioDelegate>& d) { return d.get() == delegate; });
}

void DspChain::mergeDelegates(unsigned int numChannels, float** out, unsigned int frames) noexcept
{
    Published<Lists>::Reader reader(m_published);
    merge(reader.value(), numChannels, out, frames);
}

void DspChain::merge(const Lists& lists, unsigned int numChannels, float** out, unsigned int frames) noexcept
{
    for (const refptr<AudioDelegate>& delegate : lists.delegates)
        delegate->merge(static_cast<int>(numChannels), out, static_cast<int>(frames));
}

bool DspChain::passesSilence(
    const Lists& lists, unsigned int numIn, float** in, long status, unsigned int frames) const noexcept
{
    if (numIn != 0 && in != nullptr && !(status & kInputSilent))
        return false;
    for (const refptr<AudioDelegate>& delegate : lists.delegates) {
        if (!delegate->addsNothing(static_cast<int>(frames)))
            return false;
    }
    // Every block steady (no reset, activation or bypass change to carry
    // out) and silent on silence.
    for (const Slot& slot : lists.blocks) {
        const Dsp* const dsp = slot.dsp.get();
        if (!dsp)
            continue;
        if (!dsp->streamInfo() || slot.needsReset || dsp->isActive() != slot.lastActive)
            return false;
        if (!slot.lastActive)
            continue;
        if (dsp->shouldBypass() != slot.bypass || slot.bypass != slot.bypassApplied || !dsp->isSilentOnSilence())
            return false;
    }
    return true;
}

bool DspChain::rendersIntoOwnBuffer(unsigned int numOut, float** out) const noexcept
{
    AudioBuffer* const own = outputDelegate ? outputDelegate->buffer() : nullptr;
    if (!out || !own)
        return false;
    if (out == own->data())
        return true;
    // A caller may hand the same channels in an array of its own (a mixer
    // thread does): what counts is where the samples go.
    if (numOut != static_cast<unsigned int>(own->numChannels()))
        return false;
    for (unsigned int channel = 0; channel < numOut; ++channel)
        if (out[channel] != own->data()[channel])
            return false;
    return true;
}

void DspChain::audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames,
    long& status, long offset) noexcept
{
    AudioBuffer* const own = rendersIntoOwnBuffer(numOut, out) ? outputDelegate->buffer() : nullptr;
    Published<Lists>::Reader reader(m_published);
    // Silence in, silence out: the blocks only take their silent step and the
    // buffer is cleared unless it still is.
    if (own && m_clearOnAudio && passesSilence(reader.value(), numIn, in, status, frames)) {
        for (Slot& slot : reader.value().blocks) {
            if (slot.dsp && slot.lastActive)
                slot.dsp->silentStep(frames);
        }
        if (!own->isKnownSilent(static_cast<long>(frames))) {
            own->clear(static_cast<long>(frames));
            own->markSilent(static_cast<long>(frames));
        }
        return;
    }
    if (m_clearOnAudio && own)
        own->clear(static_cast<long>(frames));
    if (own)
        own->markWritten();
    long localStatus = status;
    if (out)
        merge(reader.value(), numOut, out, frames);

    const float rampDown = -1.0f / static_cast<float>(frames + 1);
    const float rampUp = 1.0f / static_cast<float>(frames + 1);
    const bool inputUsable = numIn != 0 && in != nullptr;
    // An input of another channel count than 1 or 2 renders no block at all.
    const bool callNone = inputUsable && numIn != 1 && numIn != 2;
    float* mono[2] = { inputUsable ? in[0] : nullptr, inputUsable ? in[0] : nullptr };
    bool first = true;
    float** bypassTarget = m_bypassBuffer->data();
    qkStreamInfo* const info = streamInfo();

    for (Slot& slot : reader.value().blocks) {
        Dsp* const dsp = slot.dsp.get(); // the published copy holds it for the duration
        if (!dsp)
            continue;
        if (!dsp->streamInfo())
            slot.needsReset = true;
        const bool active = dsp->isActive();
        if (active != slot.lastActive) {
            slot.lastActive = active;
            if (active && needsResetFor(*dsp))
                slot.needsReset = true;
        }
        if (slot.needsReset) {
            slot.needsReset = false;
            (void)dsp->reset(info);
        }
        bool bypass = slot.bypass;
        float** target = out;
        if (active) {
            bypass = dsp->shouldBypass();
            slot.bypass = bypass;
            target = (bypass || slot.bypassApplied) ? bypassTarget : out;
            float** input = out;
            if (inputUsable && first)
                input = numIn == 2 ? in : mono;
            if (!callNone)
                dsp->audio(2, input, numOut, target, frames, localStatus, offset);
            first = false;
        }
        if (bypass != slot.bypassApplied) {
            if (crossfadeOnBypassChange) {
                const bool fade = active && out && numOut >= 2 && target != out;
                if (bypass) {
                    if (fade)
                        AudioBufferUtils::stereoXfadeWithGainRamp(
                            out, target, static_cast<int>(frames), 1.0f, rampDown);
                    dsp->hasBypassed(true);
                } else {
                    dsp->hasBypassed(false);
                    if (fade)
                        AudioBufferUtils::stereoXfadeWithGainRamp(out, target, static_cast<int>(frames), 0.0f, rampUp);
                }
            }
            setBypassed(bypass);
            slot.bypassApplied = bypass;
        }
    }
}

void DspChain::idle()
{
    // A block's idle step may edit the slots, and so rebuild this list: the
    // block is held for its own call (it may take itself out), and the walk
    // ends there, as the rest of the new list may have moved. What it missed
    // runs on the next tick.
    const std::uint64_t generation = m_idlersGeneration;
    for (size_t i = 0; i < m_idlers.size() && m_idlersGeneration == generation; ++i) {
        const refptr<Dsp> running = m_idlers[i];
        running->idle();
    }
}

void DspChain::resync(long flags, double beatOffset)
{
    Published<Lists>::Reader reader(m_published);
    for (Slot& slot : reader.value().blocks) {
        if (!slot.dsp)
            continue;
        if (slot.needsReset) {
            slot.needsReset = false;
            (void)slot.dsp->reset(streamInfo());
        }
        slot.dsp->resync(flags, beatOffset);
    }
}

bool DspChain::reset(qkStreamInfo* info)
{
    if (!info)
        return Dsp::reset(info);
    (void)m_bypassBuffer->reset(info);
    m_dezipStep = dezipStepFor(*info);
    if (outputDelegate) {
        outputDelegate->setDezipStep(m_dezipStep);
        if (outputDelegate->buffer())
            (void)outputDelegate->buffer()->reset(info);
    }
    for (const refptr<AudioDelegate>& delegate : m_delegates)
        delegate->setDezipStep(m_dezipStep);
    {
        Published<Lists>::Reader reader(m_published);
        for (const refptr<AudioDelegate>& delegate : reader.value().delegates)
            delegate->setDezipStep(m_dezipStep);
        for (Slot& slot : reader.value().blocks) {
            if (slot.dsp)
                (void)slot.dsp->reset(info);
        }
    }
    return Dsp::reset(info);
}

} // namespace ulvo
