#include "soundengine/parts/synths/sampler.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr std::int32_t kText = qkFourCC("text");

const qkParameterInfo* ownParameters()
{
    static const qkParameterInfo own[] = {
        qkParameterInfo(0, "Detune", 0, 0.5f, "Detune", &ZqParameterTypes::P_Percent(), "Oscillator detune", 0),
        qkParameterInfo(1, "Shape", 0, 0.0f, "Shape", &ZqParameterTypes::P_Percent(), "Saw to Square wave", 0),
        qkParameterInfo(2, "Sub", 0, 0.0f, "Sub", &ZqParameterTypes::P_Percent(), "Sub-oscillator mix", 0),
        qkParameterInfo(195, "Content", kText, 0.0f, nullptr, nullptr, nullptr, 0),
    };
    return own;
}

ZqContent* contentOf(qkDSP_Parent* parent, ZqContent* given)
{
    if (given)
        return given;
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    return patch ? patch->getContent() : nullptr;
}

} // namespace

Sampler::Sampler(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager, ZqContent* content)
    : ZqSynth(parent, info, manager)
    , m_content(contentOf(parent, content))
{
    setModDestinationCount(kDestDetune + 1);
    initZqSynthParams(ownParameters(), kOwn, kTotal);
    setVoiceRecordBytes(voiceBytes());
    reset(info);
}

Sampler::~Sampler()
{
    // Voices are no longer rendered; the queue's destruction releases every item.
    m_unload.add(m_item.exchange(nullptr, std::memory_order_acq_rel));
}

int Sampler::voiceBytes() noexcept
{
    return ZqVoiceSlot::bytesFor<Voice>();
}

float Sampler::zoneSemitones(int keyWithOffset, float noteTune, const SampleMap::Zone& zone) noexcept
{
    const int root = zone.rootKey > 0 ? zone.rootKey : 60;
    const float tune = std::isfinite(noteTune) ? noteTune : 0.0f;
    const float zoneTune = std::isfinite(zone.tune) ? zone.tune : 0.0f;
    return static_cast<float>(keyWithOffset - root) + tune + zoneTune;
}

void Sampler::reset(qkStreamInfo* info)
{
    ZqSynth::reset(info);
    for (long i = 0; i < kOwn + kPublicBaseParameters; ++i)
        setParameter(i, getParameter(i));
}

void Sampler::setParameter(long index, float value)
{
    if (index >= kOwn && index < kOwn + kBaseParameters) {
        ZqSynth::setParameter(index, value);
        return;
    }
    if (index < 0 || index >= kTotal)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index); // as stored: pinned to 0..1, NaN refused
    if (!m_shapeValues.store(index, v))
        return; // Content's value is only stored
    markChanged();
}

bool Sampler::setData(long id, const void* data, long length)
{
    if (id != kContent)
        return ZqSynth::setData(id, data, length);
    if (!data || length <= 0 || length > kMaxTextBytes)
        return false;
    return loadContent(static_cast<const char*>(data), length);
}

bool Sampler::loadContent(const char* bytes, long length)
{
    const std::string text(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
    if (text.empty() || !m_content)
        return false;
    // Only the loaded item's own path counts as "already loaded": a failed
    // load of the same text is tried again.
    SampleMap* current = m_item.load(std::memory_order_acquire);
    if (current && current->name() && text == current->name())
        return true;
    m_content->rexExtendSlices(false);
    ZqContentItem* item = m_content->load(text.c_str(), true, false);
    if (!item)
        return false;
    auto* map = dynamic_cast<SampleMap*>(item);
    if (!map) {
        item->release();
        return false;
    }
    // Publish the new map first, so that once the old one is in the queue no
    // note can pick it up any more.
    SampleMap* old = m_item.exchange(map, std::memory_order_acq_rel);
    m_unload.add(old);
    return true;
}

const char* Sampler::getData(long id, long& length)
{
    if (id != kContent)
        return ZqSynth::getData(id, length);
    const SampleMap* item = m_item.load(std::memory_order_acquire);
    const char* name = item ? item->name() : nullptr;
    length = name ? static_cast<long>(std::strlen(name)) + 1 : 0;
    return name;
}

const qkParameterType& Sampler::getModMatrixDisplay(int index) const
{
    return detuneRouteDisplay(index);
}

float* Sampler::getModDestPointer(ZqSynthVoice* voice, int)
{
    return voice ? &static_cast<Voice*>(voice)->modDetune : nullptr;
}

long Sampler::noteOn(const ZqNoteOn* msg, bool glide)
{
    SampleMap* map = m_item.load(std::memory_order_acquire);
    if (!map)
        return 0;
    Voice* v = allocSynthVoice<Voice>();
    if (!v)
        return 0;
    v->noteOn(msg, this, glide);
    v->item = map;
    v->partDetune = m_shapeValues.detune();
    v->modDetune = v->partDetune;
    v->lastLeft = 0.0f;
    v->lastRight = 0.0f;
    const int keyWithOffset = msg->note + msg->keyOffset;
    const SampleMap::Zone* zone = map->getSampleZone(std::clamp(keyWithOffset, 0, 127), msg->velocity);
    if (!zone || !zone->sample) {
        v->item = nullptr; // ends at its first render
    } else {
        v->frames = zone->sample->playerFrames();
        if (!v->player.start(&v->frames, zoneSemitones(keyWithOffset, msg->tune, *zone), 1.0f / sampleRate()))
            v->item = nullptr;
    }
    v->filter[0].clear();
    v->filter[1].clear();
    return 1;
}

void Sampler::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    // A replaced item goes once no voice of this part plays it (one a call).
    if (ZqContentItem* waiting = m_unload.next()) {
        bool used = false;
        for (ZqVoice* voice = voices(); voice && !used; voice = voice->nextOfUser)
            used = ZqVoiceSlot::record<Voice>(voice)->item == waiting;
        if (!used)
            m_unload.releaseNext(m_content);
    }
    ZqSynth::render(inputs, outputs, frames, flags, offset);
    if (!voices())
        return;
    flags &= ~kFlagOutputSilent;
    struct Source {
        void controlStep(ZqSynthVoice& base) noexcept
        {
            Voice& v = static_cast<Voice&>(base);
            v.filter[0].setCutoff(v.cutoff, v.resonance);
            v.filter[1].coefficient = v.filter[0].coefficient;
            v.filter[1].resonanceGain = v.filter[0].resonanceGain;
            v.modDetune = v.partDetune; // the routes add afresh at every step
        }
        void sample(ZqSynthVoice& base, float& left, float& right) noexcept
        {
            Voice& v = static_cast<Voice&>(base);
            float l = 0.0f;
            float r = 0.0f;
            v.player.next(l, r);
            v.lastLeft = v.filter[0].process(l + ZqSynthVoice::DENORM);
            // A mono sample feeds both channels' filters the same input with the
            // same coefficients from the same start: one filter gives both.
            v.lastRight = v.frames.channels < 2 ? v.lastLeft : v.filter[1].process(r + ZqSynthVoice::DENORM);
            left = v.lastLeft;
            right = v.lastRight;
        }
    } source;
    for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
        Voice* v = ZqVoiceSlot::record<Voice>(voice);
        if (!v->item) {
            v->alive = false;
            continue;
        }
        if (v->seenChange != changeCount()) {
            v->partDetune = m_shapeValues.detune();
            v->modDetune = v->partDetune;
        }
        v->renderStereo(outputs[0] + offset, outputs[1] + offset, frames - offset, source);
        if (v->player.finished() && std::fabs(v->lastLeft) + std::fabs(v->lastRight) < ZqSynthVoice::SILENT)
            v->alive = false;
    }
    freeFinishedVoices();
}
