#include "soundengine/parts/drummodule.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqslicenoteon.h"

#include <algorithm>
#include <cstring>

namespace
{
// The quick fade of a note-off of velocity 128 and of the all-off controllers.
constexpr float kFastFadeSeconds = 0.005f;
} // namespace

DrumModule::DrumModule(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : qkDSP(parent, streamInfo)
{
    initParams(parameterTable().data(), kPublicParameters, kParameterCount);
    setParameter(kBaseKey, getParameter(kBaseKey));
    const float rate = streamInfo && streamInfo->getSampleRate() > 0.0f ? streamInfo->getSampleRate() : 44100.0f;
    m_fadeStep = 1.0f / std::max(1.0f, kFastFadeSeconds * rate);
    for (auto& pad : m_pads)
        pad.store(nullptr, std::memory_order_relaxed);
}

DrumModule::~DrumModule() = default;

bool DrumModule::setPadSample(int pad, std::unique_ptr<PadSample> sample)
{
    if (pad < 0 || pad >= kPads)
        return false;
    if (sample) {
        sample->channels = std::clamp(sample->channels, 1, 2);
        sample->frames = std::min<long>(sample->frames, static_cast<long>(sample->data.size()) / sample->channels);
    }
    const std::lock_guard<std::mutex> lock(m_ownedMutex);
    m_pads[static_cast<std::size_t>(pad)].store(sample.get(), std::memory_order_release);
    auto& owned = m_owned[static_cast<std::size_t>(pad)];
    if (owned)
        m_retired.push_back({ std::move(owned), m_blocks.load(std::memory_order_acquire) + 1 });
    owned = std::move(sample);
    return true;
}

void DrumModule::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameterCount)
        return;
    qkDSP::setParameter(index, value);
    if (index == kBaseKey)
        m_baseKey.store(getParameterInfo(kBaseKey)->type->value2int(getParameter(kBaseKey)), std::memory_order_relaxed);
}

bool DrumModule::setData(long id, const void* data, long size)
{
    if (id == kStopAll) {
        fadeOut(-1);
        return true;
    }
    if (id >= kPadSamplePath && id < kPadSamplePath + kPads) {
        const int pad = static_cast<int>(id - kPadSamplePath);
        const char* path = static_cast<const char*>(data);
        if (!path || size < 2 || std::memchr(path, 0, static_cast<std::size_t>(size)) == nullptr)
            return false;
        std::unique_ptr<PadSample> sample = m_loader ? m_loader(path) : loadFromContent(path);
        return sample && setPadSample(pad, std::move(sample));
    }
    return qkDSP::setData(id, data, size);
}

std::unique_ptr<DrumModule::PadSample> DrumModule::loadFromContent(const char* path)
{
    ZqPatch* patch = ZqPatch::getZqPatch(getParent());
    ZqContent* content = patch ? patch->getContent() : nullptr;
    ZqContentItem* item = content ? content->load(path, true, false) : nullptr;
    if (!item)
        return nullptr;
    std::unique_ptr<PadSample> pad;
    if (const auto* sample = dynamic_cast<const Sample*>(item);
        sample && sample->frames > 0 && sample->channels > 0 && (sample->bits == 16 || sample->bits == 32)) {
        pad = std::make_unique<PadSample>();
        pad->channels = std::min(sample->channels, 2);
        pad->frames = sample->frames;
        pad->sampleRate = sample->sampleRate;
        pad->data.resize(static_cast<std::size_t>(pad->frames) * static_cast<std::size_t>(pad->channels));
        for (long f = 0; f < pad->frames; ++f) {
            for (int c = 0; c < pad->channels; ++c) {
                const std::size_t at = static_cast<std::size_t>(f) * static_cast<std::size_t>(sample->channels)
                    + static_cast<std::size_t>(c);
                pad->data[static_cast<std::size_t>(f * pad->channels + c)] = sample->bits == 16
                    ? static_cast<float>(sample->shortFrames()[at]) * (1.0f / 32768.0f)
                    : sample->floatFrames()[at];
            }
        }
    }
    item->release();
    return pad;
}

void DrumModule::startVoice(int pad, float gain) noexcept
{
    const PadSample* sample = m_pads[static_cast<std::size_t>(pad)].load(std::memory_order_acquire);
    if (!sample || sample->frames <= 0 || gain <= 0.0f)
        return;
    // A free voice, else the next one round the ring.
    int chosen = -1;
    for (int i = 0; i < kVoices; ++i) {
        if (!m_voices[static_cast<std::size_t>(i)].sample) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        chosen = m_nextVoice;
        m_nextVoice = (m_nextVoice + 1) % kVoices;
    }
    m_voices[static_cast<std::size_t>(chosen)] = { sample, pad, 0, gain, 1.0f, 0.0f };
}

void DrumModule::fadeOut(int pad) noexcept
{
    for (Voice& voice : m_voices) {
        if (voice.sample && (pad < 0 || voice.pad == pad) && voice.fadeStep <= 0.0f)
            voice.fadeStep = m_fadeStep;
    }
}

long DrumModule::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const unsigned char status = message[0];
    const int note = message[1];
    const int velocity = message[2];
    const int pad = note - baseKey();
    switch (status & 0xF0) {
    case 0x10:
    case 0x60:
    case 0x90: {
        if (velocity == 0 && (status & 0xF0) == 0x90)
            return 1;
        // A note no pad answers is not handled.
        if (pad < 0 || pad >= kPads)
            return 0;
        float gain = static_cast<float>(std::min(velocity, 127)) / 127.0f;
        if (status == 0x60) {
            const ZqSliceNoteOn record = ZqSliceNoteOn::read(message);
            if (record.afterLevel < 0.0f)
                return 1;
            gain *= (record.level * record.level + record.level) * 0.5f;
        }
        startVoice(pad, gain);
        return 1;
    }
    case 0x80:
        if (velocity == 128 && pad >= 0 && pad < kPads)
            fadeOut(pad);
        return 1;
    case 0xB0:
        if (note == 120 || note == 123)
            fadeOut(-1);
        return 1;
    default:
        return 0;
    }
}

bool DrumModule::midi(const qkMidiMessage& message)
{
    // A four-byte message never passes for a whole note record.
    unsigned char padded[ZqSliceNoteOn::kBytes] = {};
    std::memcpy(padded, message.data(), message.size());
    if (padded[0] == 0x60)
        padded[0] = 0x10;
    return midi(padded) != 0;
}

void DrumModule::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    if (outputs && outputs[0] && outputs[1] && frames > 0 && offset >= 0) {
        float* left = outputs[0] + offset;
        float* right = outputs[1] + offset;
        for (Voice& voice : m_voices) {
            // A pad whose sample was replaced stops its voices: the old
            // sample is freed once this block has run.
            if (voice.sample
                && m_pads[static_cast<std::size_t>(voice.pad)].load(std::memory_order_acquire) != voice.sample)
                voice.sample = nullptr;
            if (!voice.sample)
                continue;
            const PadSample& s = *voice.sample;
            const long n = std::min(frames, s.frames - voice.position);
            const float* in = s.data.data() + voice.position * s.channels;
            for (long i = 0; i < n; ++i) {
                const float g = voice.gain * voice.fade;
                const float l = in[i * s.channels];
                const float r = s.channels > 1 ? in[i * s.channels + 1] : l;
                left[i] += g * l;
                right[i] += g * r;
                if (voice.fadeStep > 0.0f) {
                    voice.fade -= voice.fadeStep;
                    if (voice.fade <= 0.0f) {
                        voice.position = s.frames;
                        break;
                    }
                }
            }
            if (voice.position < s.frames)
                voice.position += n;
            if (voice.position >= s.frames)
                voice.sample = nullptr;
            flags &= ~kFlagOutputSilent;
        }
    }
    m_blocks.fetch_add(1, std::memory_order_acq_rel);
}

void DrumModule::idle()
{
    {
        const std::lock_guard<std::mutex> lock(m_ownedMutex);
        const std::uint64_t done = m_blocks.load(std::memory_order_acquire);
        m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                            [done](const Retired& retired) { return retired.afterBlock < done; }),
            m_retired.end());
    }
    qkDSP::idle();
}

int DrumModule::activeVoices() const noexcept
{
    return static_cast<int>(
        std::count_if(m_voices.begin(), m_voices.end(), [](const Voice& voice) { return voice.sample != nullptr; }));
}
