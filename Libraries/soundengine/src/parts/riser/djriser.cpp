#include "soundengine/parts/riser/djriser.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/effects/stereoreverb.h"
#include "soundengine/parts/effects/vacuumdelay.h"
#include "soundengine/parts/riser/drop.h"
#include "soundengine/parts/riser/riser.h"
#include "soundengine/parts/riser/risersynth.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The types the riser's parameters share; immutable, so any thread reads them.
struct RiserTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeString syncMode { "Off|Beat", -1 };
    qkParameterTypeString speed { { "16 Bars", "8 Bars", "4 Bars", "2 Bars", "1 Bar", "2 Beats", "1 Beat" } };
    qkParameterTypedB decibel { 6.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeFloat seconds { 0.0f, 100.0f, "%+.2f", "sec" };
    qkParameterTypeString delayTime { { "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4",
        "1/2T", "1/4D", "2/4", "5/8", "3/4", "7/8", "4/4", "5/4", "6/4", "8/4" } };
    qkParameterTypeString pumperRate { { "2 Bars", "1.5Bars", "1 Bar", "3/4", "1/2", "3/8", "1/4", "3/16", "2/8T",
        "1/8", "1/8T", "1/16", "1/16T", "1/32" } };
    qkParameterTypeString chordType { "Major|Minor|No Third|Octaves", -1 };
    qkParameterTypeString tuneMode { "Auto|AsSet|MIDI", -1 };
    qkParameterTypeString keyAndScale {
        "Undefined|C|Db|D|Eb|E|F|F#|G|Ab|A|Bb|B|Cm|C#m|Dm|D#m|Em|Fm|F#m|Gm|G#m|Am|Bbm|Bm", -1
    };
};

const RiserTypes& types()
{
    static const RiserTypes shared;
    return shared;
}

struct RiserTexts {
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
};

// Names must outlive the part: they are kept with the table.
const RiserTexts& riserTexts()
{
    static const RiserTexts texts = [] {
        RiserTexts t;
        t.names.resize(DJRiser::kNumParameters);
        t.displayNames.resize(DJRiser::kNumParameters);
        const auto set = [&](int index, std::string name, std::string display) {
            t.names[static_cast<size_t>(index)] = std::move(name);
            t.displayNames[static_cast<size_t>(index)] = std::move(display);
        };
        for (int r = 1; r <= DJRiser::kRisers; ++r) {
            const std::string riser = std::to_string(r);
            set(DJRiser::kDirection1 + r - 1, "Direction" + riser, "Direction");
            for (int p = 1; p <= DJRiser::kPads; ++p)
                set(DJRiser::kSpeed11 + 3 * (r - 1) + p - 1, "Speed" + riser + std::to_string(p),
                    "Speed Riser" + riser + "-Pad" + std::to_string(p));
            set(DJRiser::kLevel1 + r - 1, "Level" + riser, "Riser" + riser + " Level");
            set(DJRiser::kRiserActive1 + r - 1, "RiserActive" + riser, "Riser " + riser + " Active");
            set(DJRiser::kRiserPos1 + r - 1, "RiserPos" + riser, "Riser " + riser + " Pos");
            // The absolute length shows the position's name, as the controls know it.
            set(DJRiser::kRiserAbsoluteLength1 + r - 1, "RiserAbsoluteLength" + riser, "Riser " + riser + " Pos");
            set(DJRiser::kRiserTimeSinceEnd1 + r - 1, "RiserTimeSinceEnd" + riser, "Riser " + riser + " TSE");
        }
        set(DJRiser::kSyncMode, "SyncMode", "SyncMode");
        set(DJRiser::kReverbOn, "ReverbOn", "Reverb On");
        set(DJRiser::kReverbLevel, "ReverbLevel", "Reverb Level");
        set(DJRiser::kReverbStart, "ReverbStart", "Reverb Start");
        set(DJRiser::kReverbEnd, "ReverbEnd", "Reverb End");
        set(DJRiser::kReverbTime, "ReverbTime", "Reverb Time");
        set(DJRiser::kDelayOn, "DelayOn", "Delay On");
        set(DJRiser::kDelayLevel, "DelayLevel", "Delay Level");
        set(DJRiser::kDelayStart, "DelayStart", "Delay Start");
        set(DJRiser::kDelayEnd, "DelayEnd", "Delay End");
        set(DJRiser::kDelayFeedback, "DelayFeedback", "Delay Feedback");
        set(DJRiser::kDelayTime, "DelayTime", "Delay Time");
        set(DJRiser::kDelayPingPong, "DelayPingPong", "Delay PingPong");
        set(DJRiser::kPumperOn, "PumperOn", "Pumper On");
        set(DJRiser::kPumperDepth, "PumperDepth", "Pumper Depth");
        set(DJRiser::kPumperRate, "PumperRate", "Pumper Rata");
        set(DJRiser::kChordType, "ChordType", "Chord Type");
        set(DJRiser::kTuneMode, "TuneMode", "TuneMode");
        set(DJRiser::kKeyAndScale, "KeyAndScale", "KeyAndScale");
        return t;
    }();
    return texts;
}

std::vector<qkParameterInfo> riserParameters()
{
    const RiserTexts& texts = riserTexts();
    const RiserTypes& t = types();
    std::vector<qkParameterInfo> infos(DJRiser::kNumParameters);
    const auto set = [&](int index, float defaultValue, const qkParameterType* type) {
        const auto i = static_cast<size_t>(index);
        infos[i] = qkParameterInfo(
            index, texts.names[i].c_str(), 0, defaultValue, texts.displayNames[i].c_str(), type, nullptr, 0);
    };
    constexpr float kSpeedDefaults[DJRiser::kPads] = { 0.17f, 0.34f, 0.67f };
    for (int r = 0; r < DJRiser::kRisers; ++r) {
        set(DJRiser::kDirection1 + r, 0.0f, &t.onOff);
        for (int p = 0; p < DJRiser::kPads; ++p)
            set(DJRiser::kSpeed11 + 3 * r + p, kSpeedDefaults[p], &t.speed);
        set(DJRiser::kLevel1 + r, 0.708f, &t.decibel);
        set(DJRiser::kRiserActive1 + r, 0.0f, &t.onOff);
        set(DJRiser::kRiserPos1 + r, 0.0f, &t.percent);
        set(DJRiser::kRiserAbsoluteLength1 + r, 0.05f, &t.seconds);
        set(DJRiser::kRiserTimeSinceEnd1 + r, 0.0f, &t.percent);
    }
    set(DJRiser::kSyncMode, 0.0f, &t.syncMode);
    set(DJRiser::kReverbOn, 1.0f, &t.onOff);
    set(DJRiser::kReverbLevel, 0.3f, &t.percent);
    set(DJRiser::kReverbStart, 0.2f, &t.percent);
    set(DJRiser::kReverbEnd, 0.5f, &t.percent);
    set(DJRiser::kReverbTime, 0.6f, &t.percent);
    set(DJRiser::kDelayOn, 1.0f, &t.onOff);
    set(DJRiser::kDelayLevel, 0.4f, &t.percent);
    set(DJRiser::kDelayStart, 0.2f, &t.percent);
    set(DJRiser::kDelayEnd, 0.5f, &t.percent);
    set(DJRiser::kDelayFeedback, 0.35f, &t.percent);
    set(DJRiser::kDelayTime, 0.474f, &t.delayTime);
    set(DJRiser::kDelayPingPong, 1.0f, &t.onOff);
    set(DJRiser::kPumperOn, 1.0f, &t.onOff);
    set(DJRiser::kPumperDepth, 0.3f, &t.percent);
    set(DJRiser::kPumperRate, 0.462f, &t.pumperRate);
    set(DJRiser::kChordType, 0.0f, &t.chordType);
    set(DJRiser::kTuneMode, 0.0f, &t.tuneMode);
    set(DJRiser::kKeyAndScale, 0.0f, &t.keyAndScale);
    return infos;
}

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr double kLn1_2 = 0.1823215567939546; // ln 1.2

// The riser synth's parameters the part sets.
constexpr long kRiserChordMode = 94;
constexpr long kRiserPumperRate = 96;
constexpr long kRiserPumperDepth = 97;
constexpr long kRiserInverted = 100;
constexpr long kRiserTuneMode = 114;
constexpr long kRiserKeyAndScale = 115;

bool sameValue(float a, float b)
{
    return std::isfinite(a) && std::isfinite(b) && a == b;
}

} // namespace

std::string DJRiser::noisePath(int index)
{
    char path[40];
    std::snprintf(path, sizeof path, "/vfs:/RiserNoises/Noise%02d.wav", index + 1);
    return path;
}

DJRiser::DJRiser(qkDSP_Parent* parent, qkStreamInfo* info)
    : qkDSP(riserParameters(), parent, info)
{
    // The noise recordings live in the packed file system, which Qt files reach.
    ZqFile::setQTZqFileOpen();
    m_currentNote.fill(-1);
    for (long i = 0; i < kNumParameters; ++i)
        setParameter(i, getParameter(i));
}

DJRiser::~DJRiser()
{
    for (Sample*& sample : m_noise) {
        m_unloadQueue.add(sample);
        sample = nullptr;
    }
}

RiserSynth* DJRiser::riserSlot(int k) const noexcept
{
    return k >= 0 && k < kRisers ? m_riserSlot[static_cast<size_t>(k)].load(std::memory_order_acquire) : nullptr;
}

Drop* DJRiser::dropSlot(int k) const noexcept
{
    return k >= 0 && k < kRisers ? m_dropSlot[static_cast<size_t>(k)].load(std::memory_order_acquire) : nullptr;
}

const Sample* DJRiser::noiseSample(int index) const noexcept
{
    return index >= 0 && index < kNoises ? m_noise[static_cast<size_t>(index)] : nullptr;
}

int DJRiser::padNote(int riser, int pad) const noexcept
{
    if (riser < 0 || riser >= kRisers || pad < 0 || pad >= kPads)
        return -1;
    return m_padNote[static_cast<size_t>(riser * kPads + pad)].load(std::memory_order_relaxed);
}

float DJRiser::riserLevel(int riser) const noexcept
{
    return riser >= 0 && riser < kRisers ? m_riserLevel[static_cast<size_t>(riser)].load(std::memory_order_relaxed)
                                         : 0.0f;
}

double DJRiser::sendCurve(double position) noexcept
{
    return 1.0 - (std::exp((1.0 - position) * kLn1_2) - 1.0) / 0.2;
}

float DJRiser::renderAutomated(float curve, float start, float end, float position)
{
    // The riser voice's own sweep, so the curve drawn is the curve heard.
    Riser::fillExpTable();
    RiserSweep sweep;
    const double at = position;
    const double noLfo = 0.0;
    sweep.wire(&at, &noLfo, &noLfo);
    sweep.start = start;
    sweep.end = end;
    sweep.curve = curve;
    return static_cast<float>(sweep.plain());
}

void DJRiser::riserApproxPeakLevel(const float* samples, int count, float& peak) noexcept
{
    if (!samples || count <= 2)
        return;
    float largest = peak;
    for (int i = 2; i < count; i *= 2)
        largest = std::max(largest, std::fabs(samples[i]));
    if (largest > peak)
        peak = largest;
}

void DJRiser::findDSPs()
{
    ZqPatch* patch = ZqPatch::getZqPatch(getParent());
    const auto part = [patch](int index) -> qkDSP* { return patch ? patch->getPartPointer(index) : nullptr; };
    const bool four = riserCount() == kRisers;
    const int risers = four ? kRisers : 1;
    for (int k = 0; k < kRisers; ++k) {
        RiserSynth* riser = k < risers ? dynamic_cast<RiserSynth*>(part(1 + k)) : nullptr;
        Drop* drop = k < risers ? dynamic_cast<Drop*>(part(1 + risers + k)) : nullptr;
        if (riser)
            riser->setDrop(drop);
        m_dropSlot[static_cast<size_t>(k)].store(drop, std::memory_order_release);
        m_riserSlot[static_cast<size_t>(k)].store(riser, std::memory_order_release);
    }
    m_delay.store(dynamic_cast<VacuumDelay*>(part(1 + 2 * risers)), std::memory_order_release);
    m_reverb.store(dynamic_cast<StereoReverb*>(part(2 + 2 * risers)), std::memory_order_release);
}

void DJRiser::applyAllParameters()
{
    for (long i = 0; i < kNumParameters; ++i)
        setParameter(i, getParameter(i));
}

void DJRiser::reset(qkStreamInfo* info)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queued = 0;
    }
    if (!riserSlot(0))
        findDSPs();
    if (!info) {
        applyAllParameters();
        return;
    }
    qkDSP::reset(info);
    applyAllParameters();
    const qkStreamInfo* stream = getStreamInfo();
    const int frames = stream ? std::max(0, stream->getMaxFrames()) : 0;
    for (int c = 0; c < 2; ++c) {
        m_riserOut[c].reset(static_cast<size_t>(frames));
        m_reverbSend[c].reset(static_cast<size_t>(frames));
        m_delaySend[c].reset(static_cast<size_t>(frames));
    }
    m_bufferFrames = frames;
    for (auto& pair : m_peaks)
        for (auto& peak : pair)
            peak.store(0.0f, std::memory_order_relaxed);
    m_levelReading.fill(0.0f);
    m_currentNote.fill(-1);
}

void DJRiser::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumParameters || !std::isfinite(value))
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    const auto eachRiser = [this](long parameter, float v) {
        for (int k = 0; k < kRisers; ++k)
            if (RiserSynth* riser = riserSlot(k))
                riser->setParameter(parameter, v);
    };
    if (index >= kDirection1 && index < kDirection1 + kRisers) {
        if (RiserSynth* riser = riserSlot(static_cast<int>(index - kDirection1)))
            riser->setParameter(kRiserInverted, value);
    } else if (index >= kSpeed11 && index < kSpeed11 + kRisers * kPads) {
        const int choice = types().speed.value2int(value);
        m_padNote[static_cast<size_t>(index - kSpeed11)].store(24 + 12 * choice, std::memory_order_relaxed);
    } else if (index >= kLevel1 && index < kLevel1 + kRisers) {
        m_riserLevel[static_cast<size_t>(index - kLevel1)].store(levelGain(value), std::memory_order_relaxed);
    } else {
        switch (index) {
        case kReverbTime:
            if (StereoReverb* r = reverb())
                r->setParameter(StereoReverb::kRTimeMain, value);
            break;
        case kDelayFeedback:
            if (VacuumDelay* d = delay())
                d->setParameter(VacuumDelay::kFeedback, value);
            break;
        case kDelayTime:
            if (VacuumDelay* d = delay())
                d->setParameter(VacuumDelay::kTime, value);
            break;
        case kDelayPingPong:
            if (VacuumDelay* d = delay())
                d->setParameter(VacuumDelay::kMode, value);
            break;
        case kPumperOn:
            m_pumperOn.store(value > 0.5f, std::memory_order_relaxed);
            qkDSP::setParameter(index, value);
            setParameter(kPumperDepth, getParameter(kPumperDepth));
            return;
        case kPumperDepth:
            eachRiser(kRiserPumperDepth, m_pumperOn.load(std::memory_order_relaxed) ? value : 0.0f);
            break;
        case kPumperRate:
            eachRiser(kRiserPumperRate, value);
            break;
        case kChordType:
            eachRiser(kRiserChordMode, value);
            break;
        case kTuneMode:
            eachRiser(kRiserTuneMode, value);
            break;
        case kKeyAndScale:
            eachRiser(kRiserKeyAndScale, value);
            break;
        default:
            break; // stored only (render and the controls read them)
        }
    }
    qkDSP::setParameter(index, value);
}

const char* DJRiser::getData(long id, long& size)
{
    size = 0;
    if (id >= kCurrentKey1 && id < kCurrentKey1 + kRisers) {
        RiserSynth* riser = riserSlot(static_cast<int>(id - kCurrentKey1));
        if (!riser)
            return nullptr;
        long length = 0;
        const char* text = riser->getData(RiserSynth::kKeyText, length);
        std::array<char, 16>& key = m_keys[static_cast<size_t>(id - kCurrentKey1)];
        const size_t n = text ? std::min(static_cast<size_t>(std::max(0L, length)), key.size() - 1) : 0;
        std::memcpy(key.data(), text ? text : "", n);
        key[n] = 0;
        size = static_cast<long>(std::strlen(key.data())) + 1;
        return key.data();
    }
    if (id >= kLevelReading1 && id < kLevelReading1 + kRisers) {
        const auto r = static_cast<size_t>(id - kLevelReading1);
        const float m = std::max(m_peaks[r][0].exchange(0.0f), m_peaks[r][1].exchange(0.0f));
        m_levelReading[r] = m < 1e-6f ? 0.0f : 1.0f + 0.14f * std::log(m);
        size = 4;
        return reinterpret_cast<const char*>(&m_levelReading[r]);
    }
    if (id == kPlaying) {
        m_playing = 0;
        for (int k = 0; k < riserCount(); ++k) {
            RiserSynth* riser = riserSlot(k);
            long length = 0;
            const char* answer = riser ? riser->getData(kPlaying, length) : nullptr;
            if (answer && length == 1 && *answer)
                m_playing = 1;
        }
        size = 1;
        return &m_playing;
    }
    return nullptr;
}

void DJRiser::applyEffectDefaults()
{
    if (StereoReverb* r = reverb()) {
        static constexpr std::pair<long, float> kReverb[] = { { 0, 0.05f }, { 2, 0.84f }, { 9, 0.74333334f },
            { 10, 1.0f }, { 8, 0.5f }, { 16, 0.5f }, { 11, 0.0f }, { 13, 0.5f }, { 12, 1.0f }, { 4, 0.4f }, { 5, 0.6f },
            { 14, 0.6f }, { 15, 0.3f }, { 1, 0.85f }, { 3, 0.7f }, { 7, 1.0f }, { 6, 0.7f } };
        for (const auto& [index, value] : kReverb)
            r->setParameter(index, value);
    }
    if (VacuumDelay* d = delay()) {
        static constexpr std::pair<long, float> kDelay[] = { { 2, 0.44f }, { 3, 0.35f }, { 5, 0.7f }, { 6, 1.0f } };
        for (const auto& [index, value] : kDelay)
            d->setParameter(index, value);
    }
    if (!loadNoises())
        return; // the risers play without noise
    for (int k = 0; k < riserCount(); ++k)
        if (RiserSynth* riser = riserSlot(k))
            (void)riser->setData(RiserSynth::kNoiseSamples, m_noise.data(), static_cast<long>(sizeof m_noise));
}

int DJRiser::loadNoise(const char* path, int index)
{
    if (!path || index < 0 || index >= kNoises)
        return 0;
    Sample*& slot = m_noise[static_cast<size_t>(index)];
    if (slot)
        return 1; // loaded before: the risers may be playing it
    ZqPatch* patch = ZqPatch::getZqPatch(getParent());
    ZqContent* content = patch ? patch->getContent() : nullptr;
    ZqContentItem* item = content ? content->load(path, false, false) : nullptr;
    auto* sample = dynamic_cast<Sample*>(item);
    if (!sample) {
        if (item)
            item->release();
        return 0;
    }
    sample->convertTo32bitFloat();
    slot = sample;
    return 1;
}

bool DJRiser::loadNoises()
{
    for (int n = 0; n < kNoises; ++n)
        if (!loadNoise(noisePath(n).c_str(), n))
            return false;
    return true;
}

bool DJRiser::setData(long id, const void* data, long size)
{
    if (id >= kPresetFile1 && id < kPresetFile1 + kRisers) {
        if (!data || size <= 0)
            return false;
        const char* bytes = static_cast<const char*>(data);
        const void* zero = std::memchr(bytes, 0, static_cast<size_t>(size));
        const size_t length
            = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : static_cast<size_t>(size);
        if (length == 0 || length > static_cast<size_t>(kMaxPathSize))
            return false;
        const int k = static_cast<int>(id - kPresetFile1);
        {
            std::lock_guard<std::mutex> guard(m_dataLock);
            m_presetFiles[static_cast<size_t>(k)].assign(bytes, length);
        }
        if (RiserSynth* riser = riserSlot(k))
            (void)riser->setData(RiserSynth::kLoadPreset, bytes, static_cast<long>(length));
        setParameter(kDirection1 + k, getParameter(kDirection1 + k));
        return true;
    }
    if (id == kEffectDefaults) {
        applyEffectDefaults();
        m_builtInSound.store(true, std::memory_order_release);
        return true;
    }
    if (id == kFourRisers) {
        m_riserCount.store(kRisers, std::memory_order_release);
        findDSPs();
        return true;
    }
    if (id == kStop) {
        m_stopRequested.store(true, std::memory_order_release);
        m_stopRequests.fetch_add(1, std::memory_order_acq_rel);
        (void)qkDSP::setData(id, data, size);
        return true;
    }
    return qkDSP::setData(id, data, size);
}

bool DJRiser::isNoteOff(const qkMidiMessage& message)
{
    return (message[0] & 0xF0) == kNoteOff || message[2] == 0;
}

int DJRiser::padSlot(const qkMidiMessage& message)
{
    const std::uint8_t status = message[0];
    if (status != kNoteOn && status != kNoteOff)
        return -1; // notes on channel 1 only
    const int b = (message[1] & 0x7F) % kFirstPadNote;
    const int riser = b / 4;
    const int pad = b % 4;
    if (riser >= kRisers || pad >= kPads)
        return -1;
    return riser * 4 + pad;
}

long DJRiser::midi(const unsigned char* message)
{
    addToMIDIBuffer(message);
    return 1;
}

void DJRiser::addToMIDIBuffer(const unsigned char* message)
{
    if (message)
        (void)midi(qkMidiMessage { message[0], message[1], message[2], 0 });
}

bool DJRiser::midi(const qkMidiMessage& message)
{
    bool taken = false;
    queue(message, taken);
    return taken;
}

void DJRiser::queue(const qkMidiMessage& message, bool& taken)
{
    taken = false;
    const int slot = padSlot(message);
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    taken = true;
    if (m_queued < kMidiQueueSize) {
        m_queue[static_cast<size_t>(m_queued++)] = message;
        return;
    }
    if (!isNoteOff(message)) {
        taken = false; // a full queue drops a note-on
        return;
    }
    // A note-off always finds room: it joins the pad's latest waiting message
    // when that is a note-off, else it takes the place of the latest note-on.
    for (int i = m_queued - 1; i >= 0; --i) {
        const qkMidiMessage& waiting = m_queue[static_cast<size_t>(i)];
        if (padSlot(waiting) == slot) {
            if (isNoteOff(waiting))
                return;
            break;
        }
    }
    for (int i = m_queued - 1; i >= 0; --i) {
        if (!isNoteOff(m_queue[static_cast<size_t>(i)])) {
            for (int j = i; j + 1 < m_queued; ++j)
                m_queue[static_cast<size_t>(j)] = m_queue[static_cast<size_t>(j + 1)];
            m_queue[static_cast<size_t>(m_queued - 1)] = message;
            return;
        }
    }
    // Every waiting message is a note-off of another pad; with one slot per
    // pad that cannot happen, but nothing is lost either way.
}

void DJRiser::sendToRiser(int riser, std::uint8_t status, int note, std::uint8_t velocity) noexcept
{
    if (RiserSynth* synth = riserSlot(riser)) {
        const unsigned char message[4] = { status, static_cast<unsigned char>(note & 0x7F), velocity, 0 };
        (void)synth->midi(message);
    }
}

void DJRiser::play(const qkMidiMessage& message) noexcept
{
    const int slot = padSlot(message);
    if (slot < 0)
        return;
    const int riser = slot / 4;
    const int pad = slot % 4;
    if (riser >= riserCount())
        return; // a riser the layout does not have
    const std::uint32_t bit = 1u << slot;
    int& current = m_currentNote[static_cast<size_t>(riser * kPads + pad)];
    const std::uint8_t velocity = message[2];
    if (isNoteOff(message)) {
        m_sounding.fetch_and(~bit, std::memory_order_acq_rel);
        if (current >= 1)
            sendToRiser(riser, kNoteOff, current, velocity);
        return;
    }
    m_sounding.fetch_or(bit, std::memory_order_acq_rel);
    const int note = padNote(riser, pad);
    if (current >= 0 && current != note)
        sendToRiser(riser, kNoteOff, current, velocity);
    current = note;
    sendToRiser(riser, kNoteOn, note, velocity);
}

void DJRiser::processMIDIBuf() noexcept
{
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock())
        return; // the control side is queueing: the messages wait for the next block
    for (int i = 0; i < m_queued; ++i)
        play(m_queue[static_cast<size_t>(i)]);
    m_queued = 0;
}

void DJRiser::render(int) noexcept
{
    processMIDIBuf();
}

void DJRiser::render(float** /*inputs*/, float** outputs, long frames, long& flags, long offset) noexcept
{
    processMIDIBuf();
    const int risers = riserCount();
    if (m_stopRequested.exchange(false, std::memory_order_acq_rel)) {
        for (FloatBuffer& buffer : m_riserOut)
            buffer.clear(static_cast<size_t>(m_bufferFrames));
        StereoReverb* r = reverb();
        VacuumDelay* d = delay();
        if (r && d) {
            static constexpr unsigned char kAllSoundOff[4] = { 0xB0, 120, 0, 0 };
            (void)r->setData(StereoReverb::kResetId, nullptr, 0);
            (void)d->midi(kAllSoundOff);
            // All sound off leaves the delay's echoes; a stop ends them too.
            d->clearLines();
        }
        for (int k = 0; k < risers; ++k)
            if (RiserSynth* riser = riserSlot(k))
                (void)riser->setData(qkFourCC("zqzz"), nullptr, 0);
    }
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0 || m_bufferFrames <= 0)
        return;
    if (!riserSlot(0) || !dropSlot(0) || !delay() || !reverb()) {
        qkDSP::render(nullptr, outputs, frames, flags, offset); // an incomplete patch: nothing of its own
        return;
    }
    if (flags & kFlagClearOutputs) {
        for (int c = 0; c < 2; ++c)
            std::fill(outputs[c] + offset, outputs[c] + offset + frames, 0.0f);
        flags &= ~kFlagClearOutputs;
    }
    long status = flags;
    for (long done = 0; done < frames;) {
        const long piece = std::min(frames - done, m_bufferFrames);
        long pieceFlags = flags;
        renderPiece(outputs, piece, pieceFlags, offset + done);
        if (done == 0 || !(pieceFlags & kFlagOutputSilent))
            status = pieceFlags & ~kFlagClearOutputs;
        done += piece;
    }
    flags = status;
}

void DJRiser::renderPiece(float** outputs, long frames, long& flags, long offset) noexcept
{
    const auto n = static_cast<size_t>(frames);
    float* riserOut[2] = { m_riserOut[0].data(), m_riserOut[1].data() };
    float* reverbSend[2] = { m_reverbSend[0].data(), m_reverbSend[1].data() };
    float* delaySend[2] = { m_delaySend[0].data(), m_delaySend[1].data() };
    for (int c = 0; c < 2; ++c) {
        m_reverbSend[c].clear(n);
        m_delaySend[c].clear(n);
    }
    const auto range = [this](int on, int level, int start, int end, double& from, double& to) {
        from = to = 0.0;
        if (getParameter(on) <= 0.5f)
            return;
        if (riserCount() == 1) {
            from = to = getParameter(level);
        } else {
            from = getParameter(start);
            to = getParameter(end);
        }
    };
    double reverbFrom = 0.0, reverbTo = 0.0, delayFrom = 0.0, delayTo = 0.0;
    range(kReverbOn, kReverbLevel, kReverbStart, kReverbEnd, reverbFrom, reverbTo);
    range(kDelayOn, kDelayLevel, kDelayStart, kDelayEnd, delayFrom, delayTo);

    bool sounded = false;
    for (int r = 0; r < riserCount(); ++r) {
        RiserSynth* riser = riserSlot(r);
        if (!riser)
            continue;
        // The riser clears its output-silent bit when it sounds.
        long riserFlags = flags | kFlagOutputSilent;
        m_riserOut[0].clear(n);
        m_riserOut[1].clear(n);
        riser->render(riserOut, riserOut, frames, riserFlags, 0);
        const float level = riserLevel(r);
        for (int c = 0; c < 2; ++c) {
            float* out = outputs[c] + offset;
            for (size_t i = 0; i < n; ++i)
                out[i] += level * riserOut[c][i];
            // The reading's peak: the riser as it goes out, kept until the next reading.
            std::atomic<float>& kept = m_peaks[static_cast<size_t>(r)][static_cast<size_t>(c)];
            float peak = 0.0f;
            riserApproxPeakLevel(riserOut[c], static_cast<int>(frames), peak);
            peak *= level;
            if (peak > kept.load(std::memory_order_relaxed))
                kept.store(peak, std::memory_order_relaxed);
        }
        long size = 0;
        const auto* positions = reinterpret_cast<const float*>(riser->getData(RiserSynth::kPositions, size));
        const long known = positions ? std::min(frames, size / 4) : 0;
        for (size_t i = 0; i < n; ++i) {
            const double p = static_cast<long>(i) < known ? static_cast<double>(positions[i]) : 1.0;
            const double e = sendCurve(p);
            const auto rev = static_cast<float>(reverbFrom + e * (reverbTo - reverbFrom));
            const auto del = static_cast<float>(delayFrom + e * (delayTo - delayFrom));
            const float gainReverb = level * rev * rev;
            const float gainDelay = level * del * del;
            for (int c = 0; c < 2; ++c) {
                reverbSend[c][i] += gainReverb * riserOut[c][i];
                delaySend[c][i] += gainDelay * riserOut[c][i];
            }
        }
        if (!(riserFlags & kFlagOutputSilent))
            sounded = true;
    }
    constexpr long kSilentBits = kFlagInputsSilent | kFlagOutputSilent | kFlagClearOutputs;
    long status = sounded ? (flags & ~kSilentBits) : flags;
    delay()->render(delaySend, delaySend, frames, status, 0);
    const long delayStatus = status;
    reverb()->render(reverbSend, reverbSend, frames, status, 0);
    if (!((delayStatus & kFlagOutputSilent) && (status & kFlagOutputSilent)))
        status &= ~kSilentBits;
    for (int c = 0; c < 2; ++c) {
        float* out = outputs[c] + offset;
        for (size_t i = 0; i < n; ++i)
            out[i] += reverbSend[c][i] + delaySend[c][i];
    }
    flags = status;
}

void DJRiser::readBack(int parameter, float value)
{
    const float now = getParameter(parameter);
    if (!sameValue(now, value))
        setParameter(parameter, value);
}

void DJRiser::idle()
{
    if (riserSlot(0)) {
        ZqPatch* patch = ZqPatch::getZqPatch(getParent());
        const bool muted = patch && patch->getParameter(ZqPatch::kMuteParameter) > 0.5f;
        for (int r = 0; r < riserCount(); ++r) {
            RiserSynth* riser = riserSlot(r);
            if (!riser)
                continue;
            const auto read = [riser](long id, long bytes) -> const char* {
                long size = 0;
                const char* answer = riser->getData(id, size);
                return answer && size == bytes ? answer : nullptr;
            };
            if (const char* a = read(RiserSynth::kSounding, 4)) {
                std::int32_t sounding = 0;
                std::memcpy(&sounding, a, 4);
                readBack(kRiserActive1 + r, sounding == 1 && !muted ? 1.0f : 0.0f);
            }
            if (const char* a = read(RiserSynth::kReportedPosition, 4)) {
                float p = 0.0f;
                std::memcpy(&p, a, 4);
                // As the controls expect it: a twentieth of the position.
                readBack(kRiserPos1 + r, p < 0.0f ? 0.0f : std::min(1.0f, p / 20.0f));
            }
            if (const char* a = read(RiserSynth::kLengthSeconds, 4)) {
                float s = 0.0f;
                std::memcpy(&s, a, 4);
                readBack(kRiserAbsoluteLength1 + r, std::max(0.0f, s / 100.0f));
            }
            if (const char* a = read(RiserSynth::kTimeSinceEnd, 4)) {
                float t = 0.0f;
                std::memcpy(&t, a, 4);
                readBack(kRiserTimeSinceEnd1 + r, std::clamp(t, 0.0f, 1.0f));
            }
            if (const char* a = read(RiserSynth::kKeyChanged, 1); a && *a)
                notifyObservers(qkObserver::kDataChanged, static_cast<int>(kCurrentKey1 + r), 0.0f, nullptr, 0);
        }
    }
    qkDSP::idle();
}

std::vector<qkMidiMessage> DJRiser::takeQueuedMidi()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<qkMidiMessage> taken(m_queue.begin(), m_queue.begin() + m_queued);
    for (const qkMidiMessage& message : taken)
        play(message);
    m_queued = 0;
    return taken;
}

int DJRiser::queuedMidi() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queued;
}

bool DJRiser::padSounding(int riser, int pad) const
{
    if (riser < 0 || riser >= kRisers || pad < 0 || pad >= kPads)
        return false;
    return (m_sounding.load(std::memory_order_acquire) >> (riser * 4 + pad)) & 1u;
}

std::string DJRiser::presetFile(int riser) const
{
    if (riser < 0 || riser >= kRisers)
        return std::string();
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_presetFiles[static_cast<size_t>(riser)];
}
