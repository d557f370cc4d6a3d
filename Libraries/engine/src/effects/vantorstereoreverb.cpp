#include "engine/effects/vantorstereoreverb.h"

#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

const char* const kRooms[] = { "Off", "Booth", "Club", "Room", "Small Chamber", "Medium Chamber", "Large Chamber",
    "Small Studio", "Large Studio", "Scoring Stage", "Philharmonic", "Concert Hall", "Church", "Opera House",
    "Vintage 1", "Vintage 2" };
constexpr int kRoomCount = 16;

std::vector<std::string> roomNames()
{
    return std::vector<std::string>(std::begin(kRooms), std::end(kRooms));
}

// The reverb time shown for a value: (v + 0.45) / (1 − v) seconds, "+inf" above 0.99.
class ReverbTimeType : public qkParameterTypeFloat
{
public:
    ReverbTimeType()
        : qkParameterTypeFloat(0.45f, 144.0f, "%.1f", "s")
    {
    }
    void value2string(char* buffer, float value) const override
    {
        if (value > 0.99f)
            std::snprintf(buffer, kParameterTextSize, "+inf");
        else
            std::snprintf(buffer, kParameterTextSize, "%.1f", static_cast<double>((value + 0.45f) / (1.0f - value)));
    }
    // A time in seconds ("2.5", "2.5 s") or milliseconds ("800 ms"), or
    // "+inf": t seconds is (t − 0.45) / (t + 1), 0 below 0.45 s and 1 above
    // 144 s. A text without a time keeps `current`.
    float string2value(const char* text, float current) const override
    {
        const std::optional<double> seconds = secondsOf(text);
        if (!seconds)
            return current;
        if (std::isinf(*seconds))
            return *seconds > 0.0 ? 1.0f : 0.0f;
        if (*seconds < getMinimum())
            return 0.0f;
        if (*seconds > getMaximum())
            return 1.0f;
        return static_cast<float>((*seconds - 0.45) / (*seconds + 1.0));
    }

private:
    static std::optional<double> secondsOf(const char* text)
    {
        if (!text)
            return std::nullopt;
        std::string_view rest(text);
        const auto skipSpaces = [&rest] {
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
                rest.remove_prefix(1);
        };
        const auto take = [&rest](std::string_view word) {
            if (rest.size() < word.size())
                return false;
            for (std::size_t i = 0; i < word.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(rest[i])) != word[i])
                    return false;
            rest.remove_prefix(word.size());
            return true;
        };
        skipSpaces();
        const bool negative = !rest.empty() && rest.front() == '-';
        if (!rest.empty() && (rest.front() == '+' || negative))
            rest.remove_prefix(1);
        double value = 0.0;
        if (take("inf")) {
            value = std::numeric_limits<double>::infinity();
        } else {
            // Written with a point whatever the locale, as value2string writes it.
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (error != std::errc() || !std::isfinite(value))
                return std::nullopt;
            rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        }
        skipSpaces();
        if (take("ms"))
            value *= 0.001;
        else
            static_cast<void>(take("s"));
        skipSpaces();
        if (!rest.empty())
            return std::nullopt;
        return negative ? -value : value;
    }
};

const qkParameterTypeSquared& delayType()
{
    static const qkParameterTypeSquared type(0.0f, 250.0f, "%.0f", "ms");
    return type;
}
const qkParameterType& roomType()
{
    static const qkParameterTypeString type(roomNames());
    return type;
}
const qkParameterTypeExp& lowFrequencyType()
{
    static const qkParameterTypeExp type(20.0f, 2000.0f, "%.0f", "Hz");
    return type;
}
const qkParameterTypeExp& highFrequencyType()
{
    static const qkParameterTypeExp type(2000.0f, 20000.0f, "%.0f", "Hz");
    return type;
}
const qkParameterType& reverbTimeType()
{
    static const ReverbTimeType type;
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    const qkParameterType* percent = &ZqEffect::P_Percent();
    const qkParameterType* bipolar = &ZqEffect::P_Bipolar();
    return {
        { "PreDelay", 0.0f, &delayType() },
        { "ERGain", 0.5f, percent },
        { "RoomSize", 1.0f, percent },
        { "RTimeMain", 0.5f, &reverbTimeType() },
        { "RTimeHigh", 0.5f, bipolar },
        { "RTFreqHigh", 0.5f, &highFrequencyType() },
        { "HighCut", 0.75f, &ZqEffect::P_HighCut() },
        { "Mix", 0.5f, percent },
        { "InWidth", 0.5f, bipolar },
        { "ERType", 0.0f, &roomType() },
        { "ERSpread", 1.0f, percent },
        { "ReverbDelay", 0.0f, &delayType() },
        { "Density", 1.0f, percent },
        { "Ambience", 0.0f, percent },
        { "RTimeLow", 0.5f, bipolar },
        { "RTFreqLow", 0.5f, &lowFrequencyType() },
        { "OutWidth", 0.5f, bipolar },
    };
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

VantorStereoReverbAlgo::VantorStereoReverbAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_mixInfo = *qkDSP::getParameterInfo(kMix);
    for (FloatBuffer* buffer : { &m_revL, &m_revR, &m_erL, &m_erR })
        buffer->reset(kMaxBlock, 1);
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    resetDezip();
}

VantorStereoReverbAlgo::~VantorStereoReverbAlgo() = default;

float VantorStereoReverbAlgo::g(float x) noexcept
{
    // Never below 0: at x = 1 rounding would leave a trace of the faded side.
    return std::max(0.0f, 1.0f - 1.35f * x * x + 0.35f * x * x * x);
}

VantorStereoReverbAlgo::Matrix VantorStereoReverbAlgo::widthMatrix(float w) noexcept
{
    const float x = w - 0.49558f * (w - w * w * w);
    const float a = (1.460112f * x + 0.539888f) * 0.5f;
    const float s = 1.0f - 0.40440202f * x;
    const float direct = (1.0f - g(a) + g(1.0f - a)) * s;
    const float cross = (g(a) - g(1.0f - a)) * s;
    return { direct, cross, cross, direct };
}

void VantorStereoReverbAlgo::store(std::array<std::atomic<float>, 4>& into, const Matrix& m) noexcept
{
    for (std::size_t i = 0; i < 4; ++i)
        into[i].store(m[i], std::memory_order_relaxed);
}

VantorStereoReverbAlgo::Matrix VantorStereoReverbAlgo::load(const std::array<std::atomic<float>, 4>& from) noexcept
{
    return { from[0].load(std::memory_order_relaxed), from[1].load(std::memory_order_relaxed),
        from[2].load(std::memory_order_relaxed), from[3].load(std::memory_order_relaxed) };
}

void VantorStereoReverbAlgo::setIWgains(float w) noexcept
{
    store(m_inputMatrix, widthMatrix(w));
}

void VantorStereoReverbAlgo::setOWgains(float w) noexcept
{
    store(m_outputMatrix, widthMatrix(w));
}

VantorStereoReverbAlgo::Matrix VantorStereoReverbAlgo::inputMatrix() const noexcept
{
    return load(m_inputMatrix);
}

VantorStereoReverbAlgo::Matrix VantorStereoReverbAlgo::outputMatrix() const noexcept
{
    return load(m_outputMatrix);
}

const qkParameterInfo* VantorStereoReverbAlgo::getParameterInfo(long index)
{
    return index == kMix ? &m_mixInfo : qkDSP::getParameterInfo(index);
}

void VantorStereoReverbAlgo::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kParameters)
        apply(index, getParameter(index));
}

void VantorStereoReverbAlgo::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kPreDelay:
        m_er.setPredelay(v * v);
        break;
    case kERGain:
        m_early.target.store(g(v), relaxed);
        m_tail.target.store(g(1.0f - v), relaxed);
        break;
    case kRoomSize:
        m_late.setroomsize(v);
        break;
    case kRTimeMain:
        m_late.setrtimemain(v);
        break;
    case kRTimeHigh:
        m_late.setrtimehigh(v);
        break;
    case kRTFreqHigh:
        m_late.setrtfreqhigh(2.0f * highFrequencyType().value2float(v) / sampleRate());
        break;
    case kHighCut: {
        const float h = std::max(0.0004f, 2.0f * ZqEffect::P_HighCut().value2float(v) / sampleRate());
        const float angle = h > 0.999f ? 1.5692255f : h * 1.5707964f;
        const float k = (std::cos(angle) - std::sin(angle)) / (std::cos(angle) + std::sin(angle));
        m_highCutK.store(k, relaxed);
        m_highCutGain.store((1.0f - k) * 0.5f, relaxed);
        break;
    }
    case kMix:
        m_dry.target.store(g(std::max(0.0f, 2.0f * v - 1.0f)), relaxed);
        m_wet.target.store(g(std::max(0.0f, 1.0f - 2.0f * v)), relaxed);
        break;
    case kInWidth:
        setIWgains(v);
        break;
    case kERType:
        m_er.setERType(std::min(kRoomCount - 1, static_cast<int>(static_cast<float>(kRoomCount - 1) * v + 0.5f)));
        break;
    case kERSpread:
        m_er.setERSpread(v);
        break;
    case kReverbDelay:
        m_er.setReverbDelay(v * v);
        break;
    case kDensity:
        m_late.setdensity(v);
        break;
    case kAmbience:
        m_late.setambience(v);
        break;
    case kRTimeLow:
        m_late.setrtimelow(v);
        break;
    case kRTFreqLow:
        m_late.setrtfreqlow(2.0f * lowFrequencyType().value2float(v) / sampleRate());
        break;
    case kOutWidth:
        setOWgains(v);
        break;
    default:
        break;
    }
}

bool VantorStereoReverbAlgo::setData(long id, const void*, long)
{
    if (id == kShortenTailId) {
        // Shorter decay times for the cores only; the stored values stay.
        if (getParameter(kRTimeMain) > 0.7f)
            m_late.setrtimemain(0.7f);
        if (getParameter(kRTimeLow) > 0.5f)
            m_late.setrtimelow(0.5f);
        if (getParameter(kRTimeHigh) > 0.5f)
            m_late.setrtimehigh(0.5f);
        return true;
    }
    if (id == kFullyWetId) {
        // This algorithm's own descriptor; no other reverb changes.
        m_mixInfo.defaultValue = 1.0f;
        setParameter(kMix, 1.0f);
        return true;
    }
    return false;
}

void VantorStereoReverbAlgo::Gain::begin(float dezip) noexcept
{
    const float t = target.load(std::memory_order_relaxed);
    step = (t - current) * dezip;
    if (std::fabs(step) < SILENT) {
        current = t;
        step = 0.0f;
    }
}

void VantorStereoReverbAlgo::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    if (info)
        m_maxFrames = std::clamp(info->getMaxFrames(), 0, kMaxBlock);
    m_er.reset(sampleRate());
    m_late.reset(sampleRate());
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    m_er.applyTargets();
    m_late.applyTargets();
    for (Gain* gain : { &m_dry, &m_wet, &m_early, &m_tail })
        gain->jump();
}

void VantorStereoReverbAlgo::resetState() noexcept
{
    m_er.clearAllBuffer();
    m_late.clearAllBuffer();
    m_previousIn = {};
    m_previousOut = {};
    for (FloatBuffer* buffer : { &m_revL, &m_revR, &m_erL, &m_erR })
        buffer->clear();
}

void VantorStereoReverbAlgo::resetDezip() noexcept
{
    m_er.resetDezip();
    m_late.resetDezip();
    for (Gain* gain : { &m_dry, &m_wet, &m_early, &m_tail })
        gain->jump();
}

void VantorStereoReverbAlgo::renderChunk(
    const float* inL, const float* inR, float* outL, float* outR, long frames) noexcept
{
    float* revL = m_revL.data();
    float* revR = m_revR.data();
    float* erL = m_erL.data();
    float* erR = m_erR.data();
    const float dezip = dezipStep();
    // 4. Input stage.
    const Matrix iw = inputMatrix();
    m_wet.begin(dezip);
    for (long i = 0; i < frames; ++i) {
        const float l = m_wet.current * inL[i];
        const float r = m_wet.current * inR[i];
        revL[i] = iw[0] * l + iw[2] * r;
        revR[i] = iw[1] * l + iw[3] * r;
        m_wet.current += m_wet.step;
    }
    // 5. The cores.
    m_er.render(revL, revR, erL, erR, frames);
    m_late.render(revL, revR, frames);
    // 6. Early reflections and tail.
    m_early.begin(dezip);
    m_tail.begin(dezip);
    if (m_er.erActive()) {
        for (long i = 0; i < frames; ++i) {
            revL[i] = m_tail.current * revL[i] + m_early.current * erL[i];
            revR[i] = m_tail.current * revR[i] + m_early.current * erR[i];
            m_tail.current += m_tail.step;
            m_early.current += m_early.step;
        }
    } else {
        for (long i = 0; i < frames; ++i) {
            revL[i] *= m_tail.current;
            revR[i] *= m_tail.current;
            m_tail.current += m_tail.step;
        }
        m_early.jump();
    }
    // 7. Output stage.
    const Matrix ow = outputMatrix();
    const float k = m_highCutK.load(std::memory_order_relaxed);
    const float gain = m_highCutGain.load(std::memory_order_relaxed);
    m_dry.begin(dezip);
    for (long i = 0; i < frames; ++i) {
        const float yL = k * m_previousOut[0] + gain * (m_previousIn[0] + revL[i]) + DENORM;
        const float yR = k * m_previousOut[1] + gain * (m_previousIn[1] + revR[i]) + DENORM;
        m_previousIn = { revL[i], revR[i] };
        m_previousOut = { yL, yR };
        const float wetL = ow[0] * yL + ow[2] * yR;
        const float wetR = ow[1] * yL + ow[3] * yR;
        const float dryL = inL[i];
        const float dryR = inR[i];
        outL[i] = m_dry.current * dryL + wetL;
        outR[i] = m_dry.current * dryR + wetR;
        m_dry.current += m_dry.step;
    }
}

void VantorStereoReverbAlgo::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const auto silence = [&] {
        std::memset(outL, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(outR, 0, sizeof(float) * static_cast<std::size_t>(frames));
    };
    // 1. Tail.
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!m_er.changePending() && !m_late.changePending()) {
            silence();
            return;
        }
    }
    // 2.-3. The cores work frame by frame, so a block longer than the
    // prepared size is rendered in pieces of at most that size.
    flags &= ~kOutputSilent;
    if (m_maxFrames <= 0) {
        silence();
    } else {
        for (long done = 0; done < frames; done += m_maxFrames) {
            const long n = std::min<long>(m_maxFrames, frames - done);
            renderChunk(in[0] + offset + done, in[1] + offset + done, outL + done, outR + done, n);
        }
    }
    // 9. The tail runs as long as the reverb is audible.
    if ((flags & kInputSilent) != 0 && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = tailLength();
}

// --- the node ---------------------------------------------------------------------

VantorStereoReverb::VantorStereoReverb(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced)
    : VantorEffect(parent, name, map, type, synced)
{
}

ulvo::refptr<VantorEffect> VantorStereoReverb::create(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
{
    return ulvo::refptr<VantorEffect>(new VantorStereoReverb(parent, name, map, type, false));
}

VantorStereoReverbAlgo* VantorStereoReverb::algo(unsigned int deck) const
{
    return algoOf<VantorStereoReverbAlgo>(deck);
}

void VantorStereoReverb::init()
{
    using Algo = VantorStereoReverbAlgo;
    createDsps([] { return std::make_unique<Algo>(); });
    bridgeLastAlgo();
    // A new reverb starts fully wet, whatever the descriptor's default.
    _setParameter(Algo::kMix, 1.0f);

    const auto range = [](float value, float minimum, float maximum, const char* display) {
        return NormalizedFloatTranslator::createInitialState(value, value, minimum, maximum, -1.0f, display, 0);
    };
    const struct {
        int index;
        const char* name;
        State state;
    } wrapped[] = {
        { Algo::kPreDelay, "PreDelay", range(0.0f, 0.0f, 250.0f, "%.0f ms") },
        { Algo::kERGain, "ERGain", range(0.5f, 0.0f, 100.0f, "%.0f %%") },
        { Algo::kRoomSize, "RoomSize", range(1.0f, 0.0f, 100.0f, "%.0f %%") },
        { Algo::kRTimeMain, "RTimeMain", range(0.5f, 0.45f, 144.0f, "%.0f ms") },
        { Algo::kRTimeHigh, "RTimeHigh", range(0.5f, -100.0f, 100.0f, "%.0f %%") },
        { Algo::kRTFreqHigh, "RTFreqHigh", range(0.5f, 2000.0f, 20000.0f, "%.0f Hz") },
        { Algo::kHighCut, "HighCut", range(0.75f, 1000.0f, 20000.0f, "%.0f Hz") },
        { Algo::kMix, "Mix", range(1.0f, 0.0f, 100.0f, "%.0f %%") },
        { Algo::kInWidth, "InWidth", range(0.5f, -100.0f, 100.0f, "%.0f %%") },
        { Algo::kERType, "ERType", StringListTranslator::createInitialStateUtf8(0, 0, roomNames(), 0, false) },
        { Algo::kERSpread, "ERSpread", range(1.0f, 0.0f, 100.0f, "%.0f %%") },
        { Algo::kReverbDelay, "ReverbDelay", range(0.0f, 0.0f, 250.0f, "%.0f ms") },
        { Algo::kDensity, "Density", range(1.0f, 0.0f, 100.0f, "%.0f %%") },
        { Algo::kAmbience, "Ambience", range(0.0f, 0.0f, 100.0f, "%.0f %%") },
        { Algo::kRTimeLow, "RTimeLow", range(0.5f, -100.0f, 100.0f, "%.0f %%") },
        { Algo::kRTFreqLow, "RTFreqLow", range(0.5f, 20.0f, 2000.0f, "%.0f Hz") },
        { Algo::kOutWidth, "OutWidth", range(0.5f, -100.0f, 100.0f, "%.0f %%") },
    };
    for (const auto& w : wrapped)
        (void)_wrapParam(w.index, w.name, w.state, Observe | Listed, 11);
    forceStateChanged(false);
}

void VantorStereoReverb::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Button1", "Active");
    (void)setupStandardParameterRouting("Button2", "ERType");
}
