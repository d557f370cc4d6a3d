// The drum module's data side: the layers' samples, slices, names, texts and
// curves by entry index, the lists of loaded and missing samples, relinking,
// the kit reset, auditions, pad stops and the kit made of a loop.
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/waveformoverview.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/synths/randomizers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

char g_waveCopyBuffer[1024] = {};

template <typename T> T swapped(T value) noexcept
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof value);
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// A zero-terminated text of at most `limit` bytes in `data`, or null.
const char* boundedText(const void* data, long size, long limit) noexcept
{
    if (!data || size <= 0 || size > limit)
        return nullptr;
    const char* text = static_cast<const char*>(data);
    return std::memchr(text, 0, static_cast<std::size_t>(size)) ? text : nullptr;
}

} // namespace

std::unique_ptr<DrumModule::PadSample> DrumModule::loadWithLoader(const char* path) const
{
    return m_loader ? m_loader(path) : nullptr;
}

namespace
{
// A sample item of our own holding the loader's floats.
Sample* sampleOf(const DrumModule::PadSample& pad, const char* path)
{
    const int channels = std::clamp(pad.channels, 1, 2);
    const long frames = std::min<long>(pad.frames, static_cast<long>(pad.data.size()) / channels);
    if (frames <= 0 || frames > (1L << 30))
        return nullptr;
    auto* sample = new Sample(path, nullptr);
    const std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    std::unique_ptr<char[]> bytes(new char[(count + 2) * sizeof(float)]());
    std::memcpy(bytes.get(), pad.data.data(), count * sizeof(float));
    sample->setFrames(std::move(bytes), static_cast<std::int64_t>(count * sizeof(float)));
    sample->channels = channels;
    sample->frames = static_cast<int>(frames);
    sample->bits = 32;
    sample->fileBits = 32;
    sample->sampleRate = pad.sampleRate > 0.0f ? pad.sampleRate : 44100.0f;
    if (pad.loopLength > 0 && pad.loopEnd < frames && pad.loopLength <= pad.loopEnd) {
        sample->loopEnd = pad.loopEnd;
        sample->loopLength = pad.loopLength;
    }
    return sample;
}
} // namespace

Sample* DrumModule::loadSample(const char* path)
{
    ZqContentItem* item = nullptr;
    if (!m_ownContent)
        item = m_content->load(path, true, false);
    else if (std::unique_ptr<PadSample> pad = loadWithLoader(path))
        item = sampleOf(*pad, path);
    else
        item = m_content->load(path, true, false);
    if (!item)
        return nullptr;
    auto* sample = dynamic_cast<Sample*>(item);
    if (!sample || sample->frames <= 0 || sample->channels <= 0 || !sample->data()
        || (sample->bits != 16 && sample->bits != 32)) {
        item->release();
        return nullptr;
    }
    return sample;
}

void DrumModule::installSample(int pad, int layer, Sample* sample)
{
    Layer& settings = m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)];
    Sample* old = settings.sample.exchange(sample, std::memory_order_acq_rel);
    // The old one goes once no voice plays it (render releases it).
    if (old)
        m_unload.add(old);
}

bool DrumModule::setPadSample(int pad, std::unique_ptr<PadSample> sample, int layer)
{
    if (pad < 0 || pad >= kPads || layer < 0 || layer > 1)
        return false;
    Sample* item = sample ? sampleOf(*sample, nullptr) : nullptr;
    if (sample && !item)
        return false;
    Layer& settings = m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)];
    settings.sliceStart.store(0.0, std::memory_order_relaxed);
    settings.sliceEnd.store(1.0, std::memory_order_relaxed);
    settings.path.clear();
    installSample(pad, layer, item);
    m_dataChanges.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void DrumModule::notifyData(long id)
{
    notifyObservers(qkObserver::kDataChanged, static_cast<int>(id), 0.0f, nullptr, 0);
}

bool DrumModule::setWave(int pad, int layer, const char* path, long size, long id)
{
    Layer& settings = m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)];
    if (!path || size <= 0 || path[0] == 0) {
        installSample(pad, layer, nullptr);
        settings.path.clear();
        settings.info.clear();
        m_dataChanges.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    const char* text = boundedText(path, size, kMaxTextBytes);
    if (!text)
        return false;
    Sample* sample = loadSample(text);
    if (!sample) {
        // A missing file keeps its path, so the patch remembers it.
        if (settings.path.empty() && !m_keepNoPath)
            settings.path = text;
        return false;
    }
    if (static_cast<float>(sample->frames) / std::max(1.0f, sample->sampleRate) > m_maxSampleSeconds) {
        sample->release();
        return false;
    }
    if (m_ignoreLoops)
        sample->loopLength = 0;
    settings.path.clear();
    settings.sliceStart.store(0.0, std::memory_order_relaxed);
    settings.sliceEnd.store(1.0, std::memory_order_relaxed);
    installSample(pad, layer, sample);
    settings.info = sample->getInfoText();
    m_dataChanges.fetch_add(1, std::memory_order_relaxed);
    notifyData(id);
    return true;
}

bool DrumModule::setView(int pad, int layer, const void* data, long size)
{
    if (!data || size < kViewMinBytes)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    double start = 0.0;
    double end = 0.0;
    std::int32_t marker = 0;
    std::memcpy(&start, bytes, 8);
    std::memcpy(&end, bytes + 8, 8);
    std::memcpy(&marker, bytes + 16, 4);
    if (marker != 1) {
        if (swapped(marker) != 1)
            return false;
        start = swapped(start);
        end = swapped(end);
    }
    if (!std::isfinite(start) || !std::isfinite(end))
        return false;
    start = std::clamp(start, 0.0, 1.0);
    end = std::clamp(end, 0.0, 1.0);
    if (!(start < end))
        return false;
    Layer& settings = m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)];
    settings.sliceStart.store(start, std::memory_order_relaxed);
    settings.sliceEnd.store(end, std::memory_order_relaxed);
    m_dataChanges.fetch_add(1, std::memory_order_relaxed);
    return true;
}

const char* DrumModule::viewRecord(int pad, int layer, long& size)
{
    const Layer& settings = m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)];
    std::memset(m_view, 0, sizeof m_view);
    const double start = settings.sliceStart.load(std::memory_order_relaxed);
    const double end = settings.sliceEnd.load(std::memory_order_relaxed);
    const std::int32_t marker = 1;
    const Sample* sample = settings.sample.load(std::memory_order_relaxed);
    const std::int32_t frames = sample ? sample->frames : 0;
    const std::int32_t changes = m_dataChanges.load(std::memory_order_relaxed);
    const std::int32_t selected = m_selectedPad.load(std::memory_order_relaxed);
    std::memcpy(m_view, &start, 8);
    std::memcpy(m_view + 8, &end, 8);
    std::memcpy(m_view + 16, &marker, 4);
    std::memcpy(m_view + 20, &frames, 4);
    std::memcpy(m_view + 24, &changes, 4);
    // The waveform overview handle: the sample's, made once when it has none.
    if (auto* item = const_cast<Sample*>(sample)) {
        if (!item->waveformOverview())
            item->addWaveformOverview(
                std::make_unique<WaveformOverview>(item->data(), item->bits, item->channels, item->frames));
        const WaveformOverview* overview = item->waveformOverview();
        std::memcpy(m_view + 32, &overview, sizeof overview);
    }
    std::memcpy(m_view + 40, &selected, 4);
    std::memcpy(m_view + 44, &m_value19, 4);
    std::memcpy(m_view + 48, &m_value20, 4);
    size = kViewBytes;
    return reinterpret_cast<const char*>(m_view);
}

bool DrumModule::setLayerText(std::string& text, const void* data, long size)
{
    if (!data || size < 2) {
        text.clear();
        return true;
    }
    const char* bounded = boundedText(data, size, kMaxTextBytes);
    if (!bounded)
        return false;
    text = bounded;
    return true;
}

const char* DrumModule::textOf(const std::string& text, long& size) const noexcept
{
    if (text.empty()) {
        size = 0;
        return nullptr;
    }
    size = static_cast<long>(text.size()) + 1;
    return text.c_str();
}

bool DrumModule::relink(const char* oldPath, const char* newPath)
{
    if (!oldPath)
        return false;
    bool any = false;
    for (int p = 0; p < kPads; ++p) {
        for (int l = 0; l < 2; ++l) {
            Layer& settings = m_layers[static_cast<std::size_t>(p)][static_cast<std::size_t>(l)];
            const Sample* sample = settings.sample.load(std::memory_order_relaxed);
            const bool matches
                = settings.path == oldPath || (sample && sample->name() && std::strcmp(sample->name(), oldPath) == 0);
            if (!matches)
                continue;
            const double start = settings.sliceStart.load(std::memory_order_relaxed);
            const double end = settings.sliceEnd.load(std::memory_order_relaxed);
            const long id = dataEntry(p, l, kWave);
            if (newPath) {
                settings.path.clear();
                any |= setWave(p, l, newPath, static_cast<long>(std::strlen(newPath)) + 1, id);
            } else {
                any |= setWave(p, l, nullptr, 0, id);
            }
            settings.sliceStart.store(start, std::memory_order_relaxed);
            settings.sliceEnd.store(end, std::memory_order_relaxed);
        }
    }
    m_dataChanges.fetch_add(1, std::memory_order_relaxed);
    return any;
}

void DrumModule::resetKit()
{
    for (int p = 0; p < kPads; ++p) {
        for (int r = 0; r < kPadRows; ++r) {
            const long index = 5 + static_cast<long>(kPadRows) * p + r;
            const qkParameterInfo* info = getParameterInfo(index);
            setParameter(index, info ? info->defaultValue : 0.0f);
        }
        for (int d = kWave; d <= kLastPreset; ++d)
            (void)setData(kFirstDataEntry + static_cast<long>(kPadDataEntries) * p + d, nullptr, 0);
    }
    m_dataChanges.fetch_add(1, std::memory_order_relaxed);
}

const char* DrumModule::sampleList(bool missing, long& size)
{
    // Pads 1..16, layer A then B: each listed layer goes in front; the caller owns the head.
    ZqContent::SampleList* head = nullptr;
    for (int p = 0; p < kPads; ++p) {
        for (int l = 0; l < 2; ++l) {
            const Layer& settings = m_layers[static_cast<std::size_t>(p)][static_cast<std::size_t>(l)];
            const Sample* sample = settings.sample.load(std::memory_order_relaxed);
            const char* path = missing ? (settings.path.empty() ? nullptr : settings.path.c_str())
                                       : (sample && sample->name() ? sample->name() : nullptr);
            if (path)
                head = new ZqContent::SampleList(path, settings.info.c_str(), head);
        }
    }
    size = head ? static_cast<long>(sizeof(ZqContent::SampleList)) : 0;
    return reinterpret_cast<const char*>(head);
}

bool DrumModule::setData(long id, const void* data, long size)
{
    const auto int32 = [&](std::int32_t& out) {
        if (!data || size < 4)
            return false;
        std::memcpy(&out, data, 4);
        return true;
    };
    switch (id) {
    case kStopAll:
        // Served by the next render: voices belong to the audio thread.
        m_stopAllRequests.fetch_add(1, std::memory_order_release);
        return true;
    case kPadHits:
        for (auto& hits : m_padHits)
            hits.store(0, std::memory_order_relaxed);
        return true;
    case kPatchSettings: {
        ZqPatchState state;
        if (!data || size < static_cast<long>(sizeof state))
            return false;
        std::memcpy(&state, data, sizeof state);
        m_partSends.store(state.partSendsGain >= 0.5f, std::memory_order_relaxed);
        m_partOutputs.store(state.partOutputsGain >= 0.5f, std::memory_order_relaxed);
        return true;
    }
    case kContentDeleted:
    case kContentRelocated: {
        if (!data || size < static_cast<long>(2 * sizeof(const char*)))
            return false;
        const char* paths[2] = {};
        std::memcpy(paths, data, sizeof paths);
        return relink(paths[0], paths[1]);
    }
    case kAudition: {
        if (!data || size < 3)
            return false;
        const auto* record = static_cast<const unsigned char*>(data);
        std::int32_t expected = 0;
        const std::int32_t note = (record[1] & 0x7F) * 256 + (record[2] & 0x7F);
        if (note != 0)
            (void)m_audition.compare_exchange_strong(expected, note, std::memory_order_acq_rel);
        // The patch hears of it as queued MIDI (status 0x70).
        if (qkDSP_Parent* parent = getParent(); parent && size >= 8) {
            unsigned char queued[8] = {};
            std::memcpy(queued, record, 8);
            queued[0] = 0x70;
            (void)parent->setData(129, queued, 8);
        }
        return true;
    }
    case kResetKit:
        resetKit();
        return true;
    case kEqCurve: {
        // int32 pad, int32 slot, float* points, int32 count: the slot's display curve.
        struct Request {
            std::int32_t pad;
            std::int32_t slot;
            float* points;
            std::int32_t count;
        } request {};
        if (!data || size < static_cast<long>(sizeof request))
            return false;
        std::memcpy(&request, data, sizeof request);
        if (request.pad < 0 || request.pad >= kPads || request.slot < 0 || request.slot >= kSlots || !request.points
            || request.count <= 0 || request.count > 4096)
            return false;
        // From the stored values: the audio side's slot is the audio thread's.
        const long typeRow = 5 + static_cast<long>(kPadRows) * request.pad + 11 + 8 * request.slot;
        std::array<float, PerVoiceFxParams::kValues> values {};
        PerVoiceFxParams params;
        params.reset(1.0f / m_rate, 512, values.data());
        const qkParameterType* type = parameterTable()[static_cast<std::size_t>(typeRow)].type;
        params.setMode(type ? type->value2int(getParameter(typeRow)) : 0);
        for (int i = 0; i < PerVoiceFxParams::kValues; ++i)
            params.setParameter(i, getParameter(typeRow + 1 + i));
        params.getEQCurve(request.points, request.count);
        return true;
    }
    case kSelectPad: {
        std::int32_t pad = 0;
        if (!int32(pad) || pad < 0 || pad >= kPads)
            return false;
        m_selectedPad.store(pad, std::memory_order_relaxed);
        return true;
    }
    case 19:
        return int32(m_value19);
    case 20:
        m_ignoreLoops = true;
        return int32(m_value20);
    case kIgnoreLoops:
        m_ignoreLoops = true;
        return true;
    case kKeepNoPath:
        m_keepNoPath = true;
        return true;
    case kMaxSampleSeconds: {
        float seconds = 0.0f;
        if (!data || size != 4)
            return false;
        std::memcpy(&seconds, data, 4);
        if (!std::isfinite(seconds) || seconds <= 0.0f)
            return false;
        m_maxSampleSeconds = seconds;
        return true;
    }
    case kStopPad: {
        std::int32_t pad = -1;
        if (!data || size != 4 || !int32(pad))
            return false;
        if (pad >= 0 && pad < kPads)
            m_stopPadRequests[static_cast<std::size_t>(pad)].fetch_add(1, std::memory_order_release);
        return true;
    }
    case kMakeKitFromLoop:
        if (const char* path = boundedText(data, size, kMaxTextBytes))
            makeKitFromLoop(path, static_cast<int>(size));
        return true;
    default:
        break;
    }
    if (id >= kPadSamplePath && id < kPadSamplePath + kPads) {
        const int pad = static_cast<int>(id - kPadSamplePath);
        const char* path = boundedText(data, size, kMaxTextBytes);
        if (!path || size < 2)
            return false;
        std::unique_ptr<PadSample> sample = loadWithLoader(path);
        if (!sample)
            return setWave(pad, 0, path, size, dataEntry(pad, 0, kWave));
        return setPadSample(pad, std::move(sample));
    }
    if (id < kFirstDataEntry || id >= kDeGlitch)
        return false;
    long folded = id;
    const int pad = padIndex(folded);
    const int d = static_cast<int>(folded - kFirstDataEntry);
    if (d == kLastPreset) {
        const bool done = setLayerText(m_lastPreset[static_cast<std::size_t>(pad)], data, size);
        notifyData(id);
        return done;
    }
    const int layer = d / kLayerEntries;
    Layer& settings = m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)];
    switch (d % kLayerEntries) {
    case kWaveInfo:
        return setLayerText(settings.info, data, size);
    case kWave:
        return setWave(pad, layer, static_cast<const char*>(data), size, id);
    case kView:
        return setView(pad, layer, data, size);
    case kName: {
        const bool done = setLayerText(settings.name, data, size);
        if (layer == 0)
            notifyData(id);
        return done;
    }
    default:
        return settings.curves[d % kLayerEntries - kPitchCurve].setData(data, size);
    }
}

const char* DrumModule::getData(long id, long& size)
{
    static constexpr std::int32_t kLayout[5] = { 4, 2, 3, 4, 3 };
    static constexpr float kValue21 = 10.0f;
    size = 0;
    switch (id) {
    case kLastHitPad:
        m_intRead = m_lastHitReport.exchange(-1, std::memory_order_relaxed);
        size = static_cast<long>(sizeof m_intRead);
        return reinterpret_cast<const char*>(&m_intRead);
    case kSelectPad:
        m_intRead = m_selectedPad.load(std::memory_order_relaxed);
        size = 4;
        return reinterpret_cast<const char*>(&m_intRead);
    case 19:
        size = 4;
        return reinterpret_cast<const char*>(&m_value19);
    case 20:
        size = 4;
        return reinterpret_cast<const char*>(&m_value20);
    case 21:
        size = 4;
        return reinterpret_cast<const char*>(&kValue21);
    case kPlayPositions:
        m_floatRead[0] = m_playPositions[0].load(std::memory_order_relaxed);
        m_floatRead[1] = m_playPositions[1].load(std::memory_order_relaxed);
        size = static_cast<long>(sizeof m_floatRead);
        return reinterpret_cast<const char*>(m_floatRead);
    case kDisplayInfo:
        size = static_cast<long>(sizeof kLayout);
        return reinterpret_cast<const char*>(kLayout);
    case kDisplayHits:
        return readHits(m_displayHits, size);
    case kPadHits:
        return readHits(m_padHits, size);
    case kLoadedSamples:
        return sampleList(false, size);
    case kMissingSamples:
        return sampleList(true, size);
    case kRandomizer:
        size = static_cast<long>(sizeof(DrumModuleRandomizer));
        return reinterpret_cast<const char*>(m_randomizer.get());
    default:
        break;
    }
    if (id < kFirstDataEntry || id >= kDeGlitch)
        return nullptr;
    long folded = id;
    const int pad = padIndex(folded);
    const int d = static_cast<int>(folded - kFirstDataEntry);
    if (d == kLastPreset)
        return textOf(m_lastPreset[static_cast<std::size_t>(pad)], size);
    const int layer = d / kLayerEntries;
    Layer& settings = m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)];
    switch (d % kLayerEntries) {
    case kWaveInfo:
        return textOf(settings.info, size);
    case kWave: {
        if (!settings.path.empty())
            return textOf(settings.path, size);
        const Sample* sample = settings.sample.load(std::memory_order_relaxed);
        if (!sample || !sample->name())
            return nullptr;
        size = static_cast<long>(std::strlen(sample->name())) + 1;
        return sample->name();
    }
    case kView:
        return viewRecord(pad, layer, size);
    case kName:
        return textOf(settings.name, size);
    default:
        return static_cast<const char*>(settings.curves[d % kLayerEntries - kPitchCurve].getData(size));
    }
}

void DrumModule::makeKitFromLoop(const char* path, int length)
{
    if (!path || length <= 0)
        return;
    m_content->rexExtendSlices(false);
    Sample* loop = loadSample(path);
    if (!loop)
        return;
    const BeatAnalysis* analysis = loop->beatAnalysis();
    if (!analysis) {
        std::vector<float> mono
            = BeatAnalysis::downmixToMonoFloat(loop->data(), loop->bits, loop->channels, loop->frames);
        if (!mono.empty())
            loop->addBeatAnalysis(std::make_unique<BeatAnalysis>(mono.data(), loop->frames, loop->sampleRate));
        analysis = loop->beatAnalysis();
    }
    int count = 0;
    const BeatAnalysis::Slice* slices = analysis ? analysis->getSlices(count) : nullptr;
    const auto record = [](double start, double end) {
        std::array<unsigned char, kViewBytes> bytes {};
        const std::int32_t marker = 1;
        std::memcpy(bytes.data(), &start, 8);
        std::memcpy(bytes.data() + 8, &end, 8);
        std::memcpy(bytes.data() + 16, &marker, 4);
        return bytes;
    };
    const long pathBytes = static_cast<long>(std::strlen(path)) + 1;
    if (!slices || count < 4 || loop->sampleRate > static_cast<float>(loop->frames)) {
        (void)setData(dataEntry(0, 0, kWave), path, pathBytes);
        const auto whole = record(0.0, 1.0);
        (void)setData(dataEntry(0, 0, kView), whole.data(), kViewBytes);
    } else {
        const std::int32_t* voices = analysis->voices();
        static const char* const kNames[4] = { "Kick", "Snare", "Hat", "Open Hat" };
        for (int i = 0; i < 12; ++i) {
            const int s = voices[i];
            if (s < 0 || s >= count)
                break;
            (void)setData(dataEntry(i, 0, kWave), path, pathBytes);
            const float frames = static_cast<float>(loop->frames);
            const auto view = record(static_cast<double>(static_cast<float>(slices[s].startFrame) / frames),
                static_cast<double>(static_cast<float>(slices[s + 1].startFrame) / frames));
            (void)setData(dataEntry(i, 0, kView), view.data(), kViewBytes);
            char name[32];
            if (i < 4)
                std::snprintf(name, sizeof name, "%s", kNames[i]);
            else
                std::snprintf(name, sizeof name, "Slice %d", s + 1);
            (void)setData(dataEntry(i, 0, kName), name, static_cast<long>(std::strlen(name)) + 1);
        }
    }
    loop->release();
}

void DrumModule::setDestPadInPresetData(char* text, int length, int pad) noexcept
{
    if (!text || pad < 0 || pad >= kPads)
        return;
    for (int i = 0; i + 1 < length && text[i] != 0; ++i) {
        if (text[i] != '<')
            continue;
        int at = i + 1;
        if (text[at] == '/' && at + 1 < length)
            ++at;
        if (text[at] >= 'A' && text[at] <= 'Q')
            text[at] = static_cast<char>('A' + pad);
    }
}

char* DrumModule::getWaveCopyBuffer() noexcept
{
    return g_waveCopyBuffer;
}

void DrumModule::setWaveCopyBuffer(const char* path) noexcept
{
    if (path && std::strlen(path) < sizeof g_waveCopyBuffer)
        std::snprintf(g_waveCopyBuffer, sizeof g_waveCopyBuffer, "%s", path);
}
