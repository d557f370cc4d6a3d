#include "soundengine/parts/synths/vocalsynth.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{

constexpr std::int32_t kText = qkFourCC("text");
constexpr float kTwoPi = 6.2831855f;
constexpr float kDenorm = 1e-8f;
// The engine log level of the phoneme lines (content and MIDI detail).
constexpr int kPhonemeLogLevel = 128;

const qkParameterTypeOnOff& onOffType()
{
    static const qkParameterTypeOnOff type;
    return type;
}
const qkParameterTypeBiPercent& bodyType()
{
    static const qkParameterTypeBiPercent type("%+.0f");
    return type;
}
const qkParameterTypeFloat& formantType()
{
    static const qkParameterTypeFloat type(-12.0f, 12.0f, "%.2f", "");
    return type;
}
const qkParameterTypedB& fricativesType()
{
    static const qkParameterTypedB type(12.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}
const qkParameterTypePercent& percentType()
{
    static const qkParameterTypePercent type("%.0f");
    return type;
}

// The default sequence: "l" (10 ms transition), after 80 ms "ah" (25 ms).
VocalSynth::Sequence defaultSequence()
{
    VocalSynth::Sequence table {};
    table[0] = { 0, 10, 17 };
    table[1] = { 80, 25, 9 };
    table[2] = { 0, 0, -1 };
    return table;
}

} // namespace

const qkParameterInfo VocalSynth::PI[kTotal] = {
    qkParameterInfo(0, "Stereo", 0, 0.0f, "Stereo", &onOffType(), nullptr, 0),
    qkParameterInfo(1, "Body", 0, 0.5f, "Body", &bodyType(), nullptr, 0),
    qkParameterInfo(2, "Formant", 0, 0.5f, "Formant", &formantType(), nullptr, 0),
    qkParameterInfo(3, "Fricatives", 0, 0.5f, "Fricatives", &fricativesType(), nullptr, 0),
    qkParameterInfo(4, "StopLength", 0, 0.0f, "Stop Length", &percentType(), nullptr, 0),
    qkParameterInfo(5, "Test1", 0, 0.25f, "a", &percentType(), nullptr, 0),
    qkParameterInfo(6, "Test2", 0, 0.25f, "b", &percentType(), nullptr, 0),
    qkParameterInfo(7, "Test3", 0, 0.25f, "fric filt", &percentType(), nullptr, 0),
    qkParameterInfo(8, "PhonemeSequence", kText, 0.0f, nullptr, nullptr, nullptr, 0),
};

std::size_t VocalSynth::readToken(const std::string& text, std::size_t at, int& value) noexcept
{
    const std::size_t begin = at;
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 33)
        ++at;
    if (at >= text.size())
        return at - begin;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (isDigit(text[at])) {
        long number = 0;
        while (at < text.size() && isDigit(text[at])) {
            number = std::min(number * 10 + (text[at] - '0'), 1000000L);
            ++at;
        }
        value = static_cast<int>(number);
        return at - begin;
    }
    const std::size_t start = at;
    while (at < text.size() && static_cast<unsigned char>(text[at]) >= 33 && !isDigit(text[at]))
        ++at;
    const std::size_t length = at - start;
    value = 0;
    for (int p = 0; p < kPhonemes; ++p) {
        const char* name = phoneme()[static_cast<std::size_t>(p)].name;
        if (std::strlen(name) == length && text.compare(start, length, name) == 0) {
            value = p;
            break;
        }
    }
    return at - begin;
}

int VocalSynth::parseSequence(const std::string& text, Sequence& table) noexcept
{
    table = Sequence {};
    int n = 0;
    int cut = 0;
    std::size_t at = 0;
    int delay = 0;
    auto remains = [&] {
        std::size_t i = at;
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 33)
            ++i;
        return i < text.size();
    };
    while (remains()) {
        int p = 0;
        int transition = 0;
        at += readToken(text, at, p);
        at += readToken(text, at, transition);
        const int entryDelay = delay;
        at += readToken(text, at, delay);
        if (n >= kSequenceEntries - 1) {
            ++cut;
            continue;
        }
        // A number in a phoneme's place names no phoneme: a stop.
        table[static_cast<std::size_t>(n)] = { entryDelay, std::clamp(transition, 0, 100000), p < kPhonemes ? p : 0 };
        ++n;
    }
    table[static_cast<std::size_t>(n)] = { delay, 0, -1 };
    return cut;
}

VocalSynth::VocalSynth(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqMidiPart(parent, info)
    , m_patch(ZqPatch::getZqPatch(parent))
{
    initParams(PI, kPublic, kTotal);
    m_sequences[0] = defaultSequence();
    reset(info);
}

void VocalSynth::setParameter(long index, float value)
{
    if (index < 0 || index >= kPublic)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    switch (index) {
    case kStereo:
        m_stereo = v >= 0.5f;
        break;
    case kBody: {
        const float f = std::exp(6.4f - 2.2f * v) / m_sampleRate;
        m_highPass = ((f * f - f) * 17.7f + kTwoPi) * f;
        break;
    }
    case kFormant:
        m_formantStretch = (0.66f * v + 0.67f) * m_formantRateFactor;
        break;
    default:
        break;
    }
    ++m_changes;
}

bool VocalSynth::setData(long id, const void* data, long length)
{
    if (id != kSequenceId)
        return ZqMidiPart::setData(id, data, length);
    if (!data || length <= 0 || length > kMaxTextBytes)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    m_text.assign(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
    const int next = 1 - m_published.load(std::memory_order_acquire);
    // Two texts within one note-on's read would write the table it reads.
    while (m_reading.load(std::memory_order_seq_cst) == next)
        std::this_thread::yield();
    Sequence& table = m_sequences[static_cast<std::size_t>(next)];
    if (m_text.size() < 2) {
        table = Sequence {};
        m_cutPhonemes = 0;
    } else {
        m_cutPhonemes = parseSequence(m_text, table);
        if (m_cutPhonemes > 0)
            ZqLOG(0, "VocalSynth: the phoneme sequence holds %d phonemes at most; %d cut off", kSequenceEntries - 1,
                m_cutPhonemes);
    }
    m_published.store(next, std::memory_order_seq_cst);
    return true;
}

const char* VocalSynth::getData(long id, long& length)
{
    if (id != kSequenceId) {
        length = 0;
        return nullptr;
    }
    length = static_cast<long>(m_text.size()) + 1;
    return m_text.c_str();
}

void VocalSynth::reset(qkStreamInfo* info)
{
    qkDSP::reset(info);
    m_held.allNotesOff();
    if (const qkStreamInfo* stream = getStreamInfo()) {
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
        m_maxFrames = std::max(1, stream->getMaxFrames());
    }
    for (FloatBuffer& buffer : m_inputs) {
        buffer.reset(static_cast<std::size_t>(m_maxFrames));
        buffer.clear();
    }
    m_sink.reset(static_cast<std::size_t>(m_maxFrames));
    float d = m_sampleRate;
    m_rows = 3;
    while (d > 64000.0f) {
        d *= 0.5f;
        m_rows *= 2;
    }
    m_formantRateFactor = d > 46000.0f ? 0.91875f : 1.0f;
    for (LatticeFilter& lattice : m_lattice) {
        lattice.setCoeffs(m_k.data(), kOrder, &m_gain, m_rows);
        lattice.reset();
    }
    m_controlPeriod = std::max(1, static_cast<int>(m_sampleRate * 0.001f));
    m_controlCountdown = m_controlPeriod;
    m_glideRate = 0.05f;
    m_voicingOff = false;
    m_voicing = 1.0f;
    m_consonantDry = 1.0f;
    m_consonantFiltered = 1.0f;
    m_highLeft = 0.0f;
    m_highRight = 0.0f;
    m_tail = static_cast<long>(m_sampleRate * 0.1f);
    for (long i = 0; i < kPublic; ++i)
        setParameter(i, getParameter(i));
    m_lastStereo = m_stereo;
    emptyQueue();
    m_previous = 0;
    m_lastVowel = 0;
    queuePhoneme(0, 0, kStop);
}

void VocalSynth::addToQueue(int ms, int transition, int p) noexcept
{
    const int next = (m_queueWrite + 1) % kQueueEntries;
    if (next == m_queueRead) {
        ++m_droppedEvents; // full: the new entry gives way
        return;
    }
    const double frames = static_cast<double>(ms) * m_sampleRate * 0.001;
    m_queue[static_cast<std::size_t>(m_queueWrite)]
        = { static_cast<std::int32_t>(std::min(frames, 2.0e9)), transition, p };
    m_queueWrite = next;
}

void VocalSynth::queuePhoneme(int ms, int transition, int p) noexcept
{
    if (p < 0 || p >= kPhonemes)
        return;
    if (!isStopping(p)) {
        if (m_previous == 0)
            transition = 0;
        else if (p >= 15 && p <= 19)
            transition = (p == 17 || p == 18) ? 30 : 10;
        addToQueue(ms, transition, p);
    } else {
        if (m_previous != 0 && isVowelLike(m_previous)) {
            addToQueue(ms, 120, kStop);
            ms = 50;
            if (p == kStop) {
                m_previous = 0;
                return;
            }
        }
        if (const int onset = onsetOf(p); onset >= 0) {
            addToQueue(ms, 0, onset);
            ms = 0;
        }
        addToQueue(ms, transition, p);
        const float stopLength = getParameter(kStopLength);
        const int d = stopLength < 0.01f ? phoneme()[static_cast<std::size_t>(p)].durationMs
                                         : static_cast<int>(stopLength * 200.0f);
        addToQueue(d, 0, p);
    }
    m_previous = p;
    if (p >= 2 && p <= 13)
        m_lastVowel = p;
}

void VocalSynth::triggerPhoneme(int transition, int p) noexcept
{
    // For the log: idle writes it out.
    const int write = m_triggeredWrite.load(std::memory_order_relaxed);
    const int next = (write + 1) % kTriggeredEntries;
    if (next != m_triggeredRead.load(std::memory_order_acquire)) {
        m_triggered[static_cast<std::size_t>(write)] = { m_framesRendered, p, transition };
        m_triggeredWrite.store(next, std::memory_order_release);
    } else {
        ++m_triggeredDropped;
    }
    if (p == kStop) {
        m_voicingOff = true;
        return;
    }
    const Phoneme& ph = phoneme()[static_cast<std::size_t>(p)];
    if (isVoicedWithSet(p)) {
        m_targetGain = ph.voicedGain;
        m_glideRate = transition >= 1 ? 1.0f - std::exp(-1.7f / static_cast<float>(transition)) : 1.0f;
        for (int i = 0; i < kOrder; ++i) {
            const float x = static_cast<float>(i) * m_formantStretch;
            const int j = static_cast<int>(x);
            const auto sj = static_cast<std::size_t>(j);
            m_targetK[static_cast<std::size_t>(i)] = j >= kOrder - 1
                ? ph.k[kOrder - 1]
                : ph.k[sj] + (ph.k[sj + 1] - ph.k[sj]) * (x - static_cast<float>(j));
        }
        m_voicingOff = false;
    }
    const float fricatives = getParameter(kFricatives);
    const float e = 4.0f * fricatives * fricatives;
    m_consonantFiltered = getParameter(kTest3) * e;
    m_consonantDry = e - m_consonantFiltered;
    const unsigned char note[4] = { 0x90, static_cast<unsigned char>(p + 67), 64, 0 };
    sendToFirstChild(note);
}

void VocalSynth::sendToFirstChild(const unsigned char* message) noexcept
{
    ZqPartChainNode* nodes = node();
    if (!nodes)
        return;
    const int count = nodes->children + 1;
    int children = 0;
    int first = -1;
    ZqPartChainNode::forEachChild(nodes, count, 0, [&](int j) {
        if (first < 0)
            first = j;
        ++children;
    });
    if (children < 2 || first < 0)
        return;
    ZqPartChain* chain = nodes[first].chain;
    if (!chain || !chain->part || chain->muted)
        return;
    unsigned char padded[kMessageBytes] = {};
    std::memcpy(padded, message, 3);
    (void)chain->part->midi(padded);
}

long VocalSynth::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const unsigned char status = message[0];
    const int note = message[1] & 0x7F;
    const int velocity = message[2] & 0x7F;
    const bool noteOn = (status == 0x10 || status == 0x90) && velocity > 0;
    const bool noteOff = status == 0x80 || ((status == 0x10 || status == 0x90) && velocity == 0);
    if (noteOn) {
        if (note > 78) {
            queuePhoneme(0, static_cast<int>(std::exp(5.7f - 0.03f * static_cast<float>(velocity))), note - 79);
            return 1;
        }
        if (m_held.count() == 0) {
            // Announce the table before reading it, then check it is still
            // the published one (else a text may be parsing into it).
            int reading = m_published.load(std::memory_order_seq_cst);
            for (;;) {
                m_reading.store(reading, std::memory_order_seq_cst);
                const int published = m_published.load(std::memory_order_seq_cst);
                if (published == reading)
                    break;
                reading = published;
            }
            for (const SequenceEntry& entry : m_sequences[static_cast<std::size_t>(reading)]) {
                if (entry.phoneme < 0)
                    break;
                queuePhoneme(entry.delayMs, entry.transitionMs, entry.phoneme);
            }
            m_reading.store(-1, std::memory_order_release);
        }
        m_held.noteOn(note);
        (void)ZqMidiPart::midi(message);
        return 1;
    }
    if (noteOff) {
        if (note > 78)
            return 1;
        m_held.noteOff(note);
        if (m_held.count() == 0) {
            emptyQueue();
            queuePhoneme(0, 20, kStop);
        }
        (void)ZqMidiPart::midi(message);
        return 1;
    }
    return ZqMidiPart::midi(message);
}

void VocalSynth::render(float**, float** outputs, long frames, long& flags, long offset)
{
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    // The input buffers hold the stream's maximum block: nothing is rendered past it.
    frames = std::min(frames, static_cast<long>(m_maxFrames) - offset);
    while (frames > 0) {
        long n = frames;
        if (m_queueRead != m_queueWrite)
            n = std::min(n, static_cast<long>(std::max(0, m_queue[static_cast<std::size_t>(m_queueRead)].countdown)));
        renderBetweenEvents(outputs, n, flags, offset);
        if (m_queueRead != m_queueWrite)
            m_queue[static_cast<std::size_t>(m_queueRead)].countdown -= static_cast<std::int32_t>(n);
        offset += n;
        frames -= n;
        m_framesRendered += n;
        while (m_queueRead != m_queueWrite && m_queue[static_cast<std::size_t>(m_queueRead)].countdown <= 0) {
            const Event event = m_queue[static_cast<std::size_t>(m_queueRead)];
            m_queueRead = (m_queueRead + 1) % kQueueEntries;
            triggerPhoneme(event.transitionMs, event.phoneme);
        }
    }
}

void VocalSynth::renderChildren(float** outputs, long frames, long& flags, long offset) noexcept
{
    ZqPartChainNode* nodes = node();
    if (!nodes)
        return;
    const int count = nodes->children + 1;
    int children = 0;
    ZqPartChainNode::forEachChild(nodes, count, 0, [&](int) { ++children; });
    if (children < 2)
        return;
    const int outputChannels = getStreamInfo() ? getStreamInfo()->getNumOutputChannels() : 2;
    float* consonant[8];
    float* voiced[8];
    consonant[0] = m_inputs[0].data();
    consonant[1] = m_inputs[1].data();
    voiced[0] = m_inputs[2].data();
    voiced[1] = m_inputs[3].data();
    for (int c = 2; c < 8; ++c)
        consonant[c] = voiced[c] = c < outputChannels && outputs[c] ? outputs[c] : m_sink.data();
    bool first = true;
    ZqPartChainNode::forEachChild(nodes, count, 0, [&](int j) {
        float** target = first ? consonant : voiced;
        first = false;
        if (!nodes[j].chain || !nodes[j].chain->part)
            return;
        long childFlags = kFlagOutputSilent;
        if (m_patch)
            m_patch->renderOnePart(target, frames, childFlags, offset, &nodes[j]);
        else
            nodes[j].chain->part->render(target, target, frames, childFlags, offset);
        if (!(childFlags & kFlagOutputSilent))
            flags &= ~kFlagOutputSilent;
    });
}

void VocalSynth::renderBetweenEvents(float** outputs, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    renderChildren(outputs, frames, flags, offset);
    if (m_stereo != m_lastStereo) {
        m_lastStereo = m_stereo;
        m_highRight = 0.0f;
        m_lattice[1].reset();
    }
    float* consonantLeft = m_inputs[0].data() + offset;
    float* consonantRight = m_inputs[1].data() + offset;
    float* voicedLeft = m_inputs[2].data() + offset;
    float* voicedRight = m_inputs[3].data() + offset;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    for (long i = 0; i < frames; ++i) {
        if (--m_controlCountdown <= 0) {
            m_controlCountdown = m_controlPeriod;
            for (int j = 0; j < kOrder; ++j)
                m_k[static_cast<std::size_t>(j)]
                    += (m_targetK[static_cast<std::size_t>(j)] - m_k[static_cast<std::size_t>(j)]) * m_glideRate;
            m_gain += (m_targetGain - m_gain) * m_glideRate;
            m_voicing += ((m_voicingOff ? kDenorm : 1.0f) - m_voicing) * 0.1f;
        }
        // The lattice applies the current gain.
        float x = m_consonantFiltered * consonantLeft[i] + m_voicing * voicedLeft[i] + kDenorm;
        m_lattice[0].render(&x, 1, 1);
        const float yLeft = x - m_highLeft;
        m_highLeft += m_highPass * yLeft;
        float yRight = yLeft;
        if (m_stereo) {
            float xr = m_consonantFiltered * consonantRight[i] + m_voicing * voicedRight[i] + kDenorm;
            m_lattice[1].render(&xr, 1, 1);
            yRight = xr - m_highRight;
            m_highRight += m_highPass * yRight;
        }
        left[i] += yLeft + consonantLeft[i] * m_consonantDry;
        right[i] += yRight + consonantRight[i] * m_consonantDry;
        consonantLeft[i] = consonantRight[i] = voicedLeft[i] = voicedRight[i] = 0.0f;
    }
    if (m_tail > 0) {
        m_tail -= frames;
        flags &= ~kFlagOutputSilent;
    }
}

void VocalSynth::drainTriggered(const std::function<void(const Triggered&)>& fn)
{
    int read = m_triggeredRead.load(std::memory_order_relaxed);
    const int write = m_triggeredWrite.load(std::memory_order_acquire);
    while (read != write) {
        fn(m_triggered[static_cast<std::size_t>(read)]);
        read = (read + 1) % kTriggeredEntries;
    }
    m_triggeredRead.store(read, std::memory_order_release);
}

void VocalSynth::idle()
{
    drainTriggered([](const Triggered& t) {
        ZqLOG(kPhonemeLogLevel, "VocalSynth: phoneme %s at frame %lld",
            phoneme()[static_cast<std::size_t>(t.phoneme)].name, static_cast<long long>(t.frame));
    });
    ZqMidiPart::idle();
}
