#include "soundengine/parts/drummodule.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqslicenoteon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The quick fade of a note-off of velocity 128 and of the all-off controllers.
constexpr float kFastFadeSeconds = 0.005f;
} // namespace

DrumModule::DrumModule(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : qkDSP(parent, streamInfo)
{
    const float rate = streamInfo && streamInfo->getSampleRate() > 0.0f ? streamInfo->getSampleRate() : 44100.0f;
    m_rate = rate;
    initParams(parameterTable().data(), kPublicParameters, kParameterCount);
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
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

namespace
{
// 96 · ln 2 / 12: ±24 semitones on a signed square.
constexpr float kPitchSpan = 5.5452f;
// ln 2000: the span of the cut-off rows.
constexpr float kCutoffSpan = 7.6009f;

float signedSquare(float v) noexcept
{
    return (v - 0.5f) * std::fabs(v - 0.5f);
}
} // namespace

void DrumModule::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameterCount)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    const qkParameterInfo* info = getParameterInfo(index);
    const int integer = info && info->type ? info->type->value2int(v) : 0;
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 5) {
        switch (index) {
        case kBaseKey:
            m_baseKey.store(integer, relaxed);
            break;
        case kPitch:
            m_global[kPitch].store(kPitchSpan * signedSquare(v), relaxed);
            break;
        case kCutoff:
            m_global[kCutoff].store((v - 1.0f) * kCutoffSpan, relaxed);
            break;
        case kDecay:
            m_global[kDecay].store((v * v + v) * 0.5f, relaxed);
            break;
        default:
            m_global[static_cast<std::size_t>(index)].store(static_cast<float>(integer), relaxed);
            break;
        }
        for (auto& counter : m_padChanges)
            counter.fetch_add(1, std::memory_order_release);
        return;
    }
    if (index == kLengthOn) {
        const bool on = integer > 0;
        if (on != m_lengthOn.exchange(on, relaxed)) {
            for (int p = 0; p < kPads; ++p) {
                const long length = 5 + static_cast<long>(kPadRows) * p + 39;
                derivePadRow(p, 39, getParameter(length), 0);
            }
        }
        return;
    }
    long folded = index;
    const int pad = padIndex(folded);
    if (folded >= 5 && folded < 5 + kPadRows) {
        const int row = static_cast<int>(folded - 5);
        if (row < kPadOwnRows)
            derivePadRow(pad, row, v, integer);
        else
            deriveLayerRow(
                pad, row < kLayerBRows ? 0 : 1, row < kLayerBRows ? row - kLayerARows : row - kLayerBRows, v);
        m_padChanges[static_cast<std::size_t>(pad)].fetch_add(1, std::memory_order_release);
    }
}

void DrumModule::derivePadRow(int pad, int row, float v, int integer) noexcept
{
    float derived = v;
    const std::uint32_t bit = 1u << pad;
    switch (row) {
    case 0: // Poly, Group, Output: the integers
    case 1:
    case 36:
    case 10: // the effect slots' on and type rows
    case 11:
    case 18:
    case 19:
    case 26:
    case 27:
        derived = static_cast<float>(integer);
        break;
    case 2:
        if (integer != 0)
            m_muteMask.fetch_or(bit, std::memory_order_relaxed);
        else
            m_muteMask.fetch_and(~bit, std::memory_order_relaxed);
        derived = static_cast<float>(integer);
        break;
    case 3:
        if (integer != 0)
            m_soloMask.fetch_or(bit, std::memory_order_relaxed);
        else
            m_soloMask.fetch_and(~bit, std::memory_order_relaxed);
        derived = static_cast<float>(integer);
        break;
    case 4:
        derived = std::log(1.0f / m_rate) + kPitchSpan * signedSquare(v);
        break;
    case 5:
        derived = kCutoffSpan * v + std::log(125.66371f / m_rate);
        break;
    case 7: {
        const qkParameterInfo* info = getParameterInfo(5 + static_cast<long>(kPadRows) * pad + row);
        derived = info && info->type ? info->type->value2float(v) * m_rate : 0.0f;
        break;
    }
    case 9:
    case 35:
        derived = 2.0f * v - 1.0f;
        break;
    case 34:
        derived = 4.0f * v * v;
        break;
    case 37:
    case 38:
        derived = v * v;
        break;
    case 39:
        derived = m_lengthOn.load(std::memory_order_relaxed) ? v : 1.0f;
        break;
    default:
        break;
    }
    m_padValues[static_cast<std::size_t>(pad)][static_cast<std::size_t>(row)].store(derived, std::memory_order_relaxed);
}

void DrumModule::deriveLayerRow(int pad, int layer, int row, float v) noexcept
{
    float derived = v;
    switch (row) {
    case 5:
        derived = kPitchSpan * signedSquare(v);
        break;
    case 6:
        derived = 2.0f * kPitchSpan * signedSquare(v);
        break;
    case 8:
        derived = (v - 0.5f) * kCutoffSpan;
        break;
    case 9:
        derived = (2.0f * v - 1.0f) * kCutoffSpan;
        break;
    case 13:
        derived = 2.0f * v * v;
        break;
    case 14:
    case 17:
        derived = 2.0f * v - 1.0f;
        break;
    default:
        break;
    }
    m_layerValues[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)][static_cast<std::size_t>(row)].store(
        derived, std::memory_order_relaxed);
}

float DrumModule::padValue(int pad, int row) const noexcept
{
    if (pad < 0 || pad >= kPads || row < 0 || row >= kPadOwnRows)
        return 0.0f;
    return m_padValues[static_cast<std::size_t>(pad)][static_cast<std::size_t>(row)].load(std::memory_order_relaxed);
}

float DrumModule::layerValue(int pad, int layer, int row) const noexcept
{
    if (pad < 0 || pad >= kPads || layer < 0 || layer > 1 || row < 0 || row >= kLayerRows)
        return 0.0f;
    return m_layerValues[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)][static_cast<std::size_t>(row)]
        .load(std::memory_order_relaxed);
}

float DrumModule::globalValue(long row) const noexcept
{
    return row >= 0 && row < 5 ? m_global[static_cast<std::size_t>(row)].load(std::memory_order_relaxed) : 0.0f;
}

bool DrumModule::setData(long id, const void* data, long size)
{
    if (id == kStopAll) {
        // Served by the next render: voices belong to the audio thread.
        m_stopAllRequests.fetch_add(1, std::memory_order_release);
        return true;
    }
    if (id == kPadHits) {
        for (auto& hits : m_padHits)
            hits.store(0, std::memory_order_relaxed);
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
    m_voices[static_cast<std::size_t>(chosen)] = { sample, pad, 0, gain, 1.0f, 0.0f, ++m_voiceStarts };
}

void DrumModule::cutForPolyAndGroup(int pad) noexcept
{
    // The newest Poly − 1 voices of the pad keep sounding beside the new one.
    int keep = static_cast<int>(padValue(pad, 0)) - 1;
    std::uint64_t below = UINT64_MAX;
    for (;;) {
        Voice* newest = nullptr;
        for (Voice& voice : m_voices) {
            if (voice.sample && voice.pad == pad && voice.fadeStep <= 0.0f && voice.started < below
                && (!newest || voice.started > newest->started))
                newest = &voice;
        }
        if (!newest)
            break;
        below = newest->started;
        if (keep <= 0)
            newest->fadeStep = m_fadeStep;
        --keep;
    }
    // A choke group lets one pad sound at a time.
    const int group = static_cast<int>(padValue(pad, 1));
    if (group <= 0)
        return;
    for (Voice& voice : m_voices) {
        if (voice.sample && voice.pad != pad && voice.fadeStep <= 0.0f
            && static_cast<int>(padValue(voice.pad, 1)) == group)
            voice.fadeStep = m_fadeStep;
    }
}

const char* DrumModule::readHits(std::array<std::atomic<std::int32_t>, kPads>& hits, long& size) noexcept
{
    for (std::size_t i = 0; i < hits.size(); ++i) {
        std::int32_t value = hits[i].load(std::memory_order_relaxed);
        while (value > 0 && !hits[i].compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) { }
        m_hitsRead[i] = value > 0 ? value - 1 : 0;
    }
    size = static_cast<long>(sizeof m_hitsRead);
    return reinterpret_cast<const char*>(m_hitsRead.data());
}

const char* DrumModule::getData(long id, long& size)
{
    static constexpr std::int32_t kLayout[5] = { 4, 2, 3, 4, 3 };
    switch (id) {
    case kLastHitPad:
        m_intRead = m_lastHitReport.exchange(-1, std::memory_order_relaxed);
        size = static_cast<long>(sizeof m_intRead);
        return reinterpret_cast<const char*>(&m_intRead);
    case kDisplayInfo:
        size = static_cast<long>(sizeof kLayout);
        return reinterpret_cast<const char*>(kLayout);
    case kDisplayHits:
        return readHits(m_displayHits, size);
    case kPadHits:
        return readHits(m_padHits, size);
    default:
        return qkDSP::getData(id, size);
    }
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
        m_lastHitPad.store(pad, std::memory_order_relaxed);
        {
            const std::uint32_t bit = 1u << pad;
            const std::uint32_t solo = m_soloMask.load(std::memory_order_relaxed);
            // A muted pad, or one outside a solo, is handled without sound.
            if ((m_muteMask.load(std::memory_order_relaxed) & bit) != 0 || (solo != 0 && (solo & bit) == 0))
                return 1;
        }
        float gain = static_cast<float>(std::min(velocity, 127)) / 127.0f;
        if (status == 0x60) {
            const ZqSliceNoteOn record = ZqSliceNoteOn::read(message);
            // A gated-off record is not for this part to play.
            if (record.afterLevel < 0.0f)
                return 0;
            gain *= (record.level * record.level + record.level) * 0.5f;
        }
        // Hit counters for the display: velocity / 16 + 2.
        const std::int32_t hit = std::min(velocity, 127) / 16 + 2;
        m_padHits[static_cast<std::size_t>(pad)].store(hit, std::memory_order_relaxed);
        if (pad < 12)
            m_displayHits[static_cast<std::size_t>(pad % 4 + 8 - 4 * (pad / 4))].store(hit, std::memory_order_relaxed);
        m_lastHitReport.store(pad, std::memory_order_relaxed);
        cutForPolyAndGroup(pad);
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
    if (const std::uint32_t requests = m_stopAllRequests.load(std::memory_order_acquire); requests != m_stopAllTaken) {
        m_stopAllTaken = requests;
        fadeOut(-1);
    }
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
