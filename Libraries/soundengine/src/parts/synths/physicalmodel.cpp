#include "soundengine/parts/synths/physicalmodel.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr std::int32_t kText = qkFourCC("text");
constexpr long kMaxPathBytes = 4096;
constexpr float kPi = 3.14159265f;

const qkParameterTypePercent& percentType()
{
    static const qkParameterTypePercent type("%.0f");
    return type;
}

ZqContent* contentOf(qkDSP_Parent* parent, ZqContent* given)
{
    if (given)
        return given;
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    return patch ? patch->getContent() : nullptr;
}

} // namespace

const qkParameterInfo PhysicalModel::PI[kTotal] = {
    qkParameterInfo(0, "Formant", 0, 0.5f, "Formant", &percentType(), "e.g. Body size", 0),
    qkParameterInfo(1, "Damping", 0, 0.95f, "Damping", &percentType(), "e.g. String thickness", 0),
    qkParameterInfo(2, "Inharmonic", 0, 0.0f, "Inharmonic", &percentType(), "Harmonic stretch amount", 0),
    qkParameterInfo(3, "Content", kText, 0.0f, nullptr, nullptr, nullptr, 0),
};

PhysicalModel::PhysicalModel(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager, ZqContent* content)
    : qkDSP(parent, info)
    , m_content(contentOf(parent, content))
    , m_random(ZqRandom::seedFor("PhysicalModel", 0))
{
    initParams(PI, kNumeric, kTotal);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    initVoiceList(patch, patch && patch->getVoiceManager() ? patch->getVoiceManager() : manager);
    m_recordFits = voiceRecordFits(voiceBytes());
    reset(info);
}

PhysicalModel::~PhysicalModel()
{
    // The voices' buffers belong to the cache, which frees them all.
    m_unload.add(m_item.exchange(nullptr, std::memory_order_acq_rel));
}

void PhysicalModel::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumeric)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    switch (index) {
    case kFormant:
        m_transposition = 48.0f * v - 24.0f;
        break;
    case kDamping:
        m_damping = 0.9f * v + 0.1f;
        break;
    case kInharmonic:
        m_stretch = 0.5f * v;
        break;
    default:
        break;
    }
    ++m_changes;
}

bool PhysicalModel::setData(long id, const void* data, long length)
{
    if (id != kContent || !data || length <= 0 || length > kMaxPathBytes || !m_content)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    const std::string path(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
    if (path.empty())
        return false;
    ZqContentItem* item = m_content->load(path.c_str(), true, false);
    auto* map = dynamic_cast<SampleMap*>(item);
    if (!map) {
        if (item)
            item->release();
        return false;
    }
    // Published first, so that no note picks the old one up once it is queued.
    m_unload.add(m_item.exchange(map, std::memory_order_acq_rel));
    return true;
}

const char* PhysicalModel::getData(long id, long& length)
{
    const SampleMap* item = id == kContent ? m_item.load(std::memory_order_acquire) : nullptr;
    const char* name = item ? item->name() : nullptr;
    length = name ? static_cast<long>(std::strlen(name)) + 1 : 0;
    return name;
}

void PhysicalModel::reset(qkStreamInfo* info)
{
    resetVoiceList();
    qkDSP::reset(info);
    if (const qkStreamInfo* stream = getStreamInfo())
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    m_inverseRate = 1.0f / m_sampleRate;
    m_cache.reset(static_cast<int>(0.05f * m_sampleRate), kBuffers);
    for (long i = 0; i < kNumeric; ++i)
        setParameter(i, getParameter(i));
}

void PhysicalModel::idle()
{
    m_cache.idle();
    qkDSP::idle();
}

void PhysicalModel::stealVoice(ZqVoice* voice) noexcept
{
    if (!voice)
        return;
    Voice& v = *recordOf(voice);
    if (v.buffer) {
        m_cache.release(v.buffer);
        v.buffer = nullptr;
    }
    ZqVoiceUser::stealVoice(voice);
}

void PhysicalModel::killVoice(ZqVoice* voice, float* report) noexcept
{
    if (!voice)
        return;
    if (report) {
        report[0] = voice->reportValue1();
        report[1] = voice->reportValue2();
    }
    Voice& v = *recordOf(voice);
    v.decay = 0.99f;
    v.held = false;
}

long PhysicalModel::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const unsigned char status = message[0];
    if (status != 0x10 && status != 0x90 && status != 0x80)
        return 0;
    const int note = message[1] & 0x7F;
    const int velocity = message[2] & 0x7F;
    if (status != 0x80 && velocity > 0) {
        SampleMap* map = m_item.load(std::memory_order_acquire);
        if (!map || !m_recordFits)
            return 1; // consumed, nothing sounds
        const SampleMap::Zone* zone = map->getSampleZone(note, velocity);
        if (!zone || !zone->sample)
            return 1; // no zone for this key: no voice
        ZqVoice* voice = allocVoice(0, nullptr);
        if (!voice)
            return 1;
        Voice& v = *ZqVoiceSlot::emplace<Voice>(voice);
        v.note = note;
        v.held = true;
        v.item = map;
        v.seenChanges = m_changes - 1; // differs: the loop is tuned at the first render
        v.frames = zone->sample->playerFrames();
        v.mono = v.frames.channels < 2;
        const int root = zone->rootKey > 0 ? zone->rootKey : 60;
        const float zoneTune = std::isfinite(zone->tune) ? zone->tune : 0.0f;
        const float semitones = static_cast<float>(note - root) + zoneTune + m_transposition;
        if (!v.player.start(&v.frames, semitones, m_inverseRate))
            v.item = nullptr; // an unplayable sample: the voice ends at once
        v.f = 440.0f * std::exp(static_cast<float>(note - 69) * 0.0577622f) * m_inverseRate;
        const float gain = std::isfinite(zone->gain) ? zone->gain : 1.0f;
        v.level = static_cast<float>(velocity * velocity + 127) * gain * 2e-5f;
        v.decay = 0.99999f;
        return 1;
    }
    const bool quick = status == 0x80 && message[2] == 0x80;
    for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
        Voice& v = *recordOf(voice);
        if (v.held && v.note == note) {
            v.decay = quick ? 0.99f : 0.999f;
            v.held = false;
        }
    }
    return 1;
}

void PhysicalModel::tune(Voice& v) const noexcept
{
    const float period = 1.0f / v.f;
    const float d = m_damping;
    const float g = 1.0f / d - 1.0f; // the low-pass's delay
    const float delay = period - g;
    const float handed = std::floor(m_stretch * period); // whole samples the all-pass disperses
    const int bufferLength = v.buffer ? v.buffer->size : 0;
    // At least 1; at most the buffer less 2 (notes below about 20 Hz).
    const int length = std::clamp(static_cast<int>(delay - 0.5f - handed), 1, std::max(1, bufferLength - 2));
    v.length = length;
    v.read = v.write - length;
    if (v.read < 0)
        v.read += bufferLength;
    const float rest = delay - static_cast<float>(length);
    const float w = kPi * v.f;
    const float t = std::tan(w * rest - w);
    const float omega = 2.0f * w;
    const float denominator = std::sin(omega) + std::cos(omega) * t;
    v.allpass = std::fabs(denominator) > 1e-9f ? -t / denominator : 0.0f;
    v.allpass = std::clamp(v.allpass, -0.999f, 0.999f);
}

bool PhysicalModel::renderVoice(ZqVoice* voice, float* left, float* right, long frames) noexcept
{
    Voice& v = *recordOf(voice);
    if (!v.item)
        return false;
    if (!v.buffer) {
        v.buffer = m_cache.request();
        if (!v.buffer)
            return true; // waits, silent, for the cache's next idle
        std::fill(v.buffer->data.get(), v.buffer->data.get() + v.buffer->size, 0.0f);
        v.write = 0;
        v.seenChanges = m_changes - 1;
    }
    if (v.seenChanges != m_changes) {
        v.seenChanges = m_changes;
        tune(v);
    }
    float* line = v.buffer->data.get();
    const int size = v.buffer->size;
    const float d = m_damping;
    for (long i = 0; i < frames; ++i) {
        float xl = 0.0f;
        float xr = 0.0f;
        v.player.next(xl, xr);
        if (v.mono)
            xr = xl;
        const float e = xl * (2.0f + m_random.unipolarRandom());
        const float x = v.feedback * line[v.read] + e;
        if (++v.read >= size) {
            v.read = 0;
            v.feedback = 1.0f; // the first period read no stale line
        }
        const float y = v.allpass * (x - v.lastOut) + v.lastIn;
        v.lastOut = y;
        v.lastIn = x;
        v.damping += (y - v.damping) * d;
        line[v.write] = v.damping;
        if (++v.write >= size)
            v.write = 0;
        const float out = (xr * v.level + v.damping) * v.level;
        v.level *= v.decay;
        left[i] += out;
        right[i] += out;
    }
    if (v.held) {
        voice->priority = static_cast<float>(m_priority) + 1.0f + v.level;
        return true;
    }
    voice->priority = static_cast<float>(m_priority) + v.level;
    if (v.level > 1e-6f)
        return true;
    m_cache.release(v.buffer);
    v.buffer = nullptr;
    return false;
}

void PhysicalModel::releaseRetired() noexcept
{
    ZqContentItem* waiting = m_unload.next();
    if (!waiting)
        return;
    for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
        if (recordOf(voice)->item == waiting)
            return;
    }
    m_unload.releaseNext(m_content);
}

void PhysicalModel::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    releaseRetired();
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    if (voices())
        flags &= ~kFlagOutputSilent;
    for (ZqVoice* voice = voices(); voice;) {
        ZqVoice* next = voice->nextOfUser;
        if (!renderVoice(voice, outputs[0] + offset, outputs[1] + offset, frames)) {
            Voice& v = *recordOf(voice);
            if (v.buffer) {
                m_cache.release(v.buffer);
                v.buffer = nullptr;
            }
            if (unlist(voice))
                freeVoice(voice);
        }
        voice = next;
    }
}
