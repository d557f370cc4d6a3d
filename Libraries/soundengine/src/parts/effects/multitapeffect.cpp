#include "soundengine/parts/effects/multitapeffect.h"

#include <cstdio>

qkParameterTypeDelay::qkParameterTypeDelay()
    : qkParameterTypeFloat(0.0f, 4.0f, "%.2f", "")
{
}

void qkParameterTypeDelay::configure(bool sync, bool squared, float maximum) noexcept
{
    m_sync = sync;
    m_squared = squared;
    m_maximum = maximum;
}

void qkParameterTypeDelay::value2string(char* buffer, float value) const
{
    const float v = std::clamp(value, 0.0f, 1.0f);
    if (m_sync) {
        std::snprintf(buffer, kParameterTextSize, "%.2f", static_cast<double>(m_maximum * v));
        return;
    }
    const float b = m_maximum * v * (m_squared ? v : 1.0f);
    if (b < 0.9995f)
        std::snprintf(buffer, kParameterTextSize, "%.0f", static_cast<double>(b * 1000.0f));
    else
        std::snprintf(buffer, kParameterTextSize, "%.2f", static_cast<double>(b));
}

void qkParameterTypeDelay::units2string(char* buffer, float value) const
{
    const float v = std::clamp(value, 0.0f, 1.0f);
    const float b = m_maximum * v * (m_squared ? v : 1.0f);
    std::snprintf(buffer, kParameterTextSize, "%s", m_sync ? "/16th" : (b < 0.9995f ? " ms" : " s"));
}

float qkParameterTypeDelay::string2value(const char* text, float current) const
{
    float number = 0.0f;
    if (!text || std::sscanf(text, "%f", &number) != 1 || !std::isfinite(number) || !(m_maximum > 0.0f))
        return current;
    number = std::max(0.0f, number);
    if (number > m_maximum)
        number *= 0.001f; // milliseconds
    number = std::min(number, m_maximum);
    const float v = number / m_maximum;
    return m_squared && !m_sync ? std::sqrt(v) : v;
}

namespace
{

struct SharedTypes {
    qkParameterTypeDelay delay;
    qkParameterTypeString from { "Tap 1|Tap 2|Tap 3|Tap 4|Tap 5", -1 };
    qkParameterTypeString to { "Input|Tap 1|Tap 2|Tap 3|Tap 4|Tap 5", -1 };
};

const SharedTypes& types()
{
    static const SharedTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

long linesFor(float rate, long blockFrames) noexcept
{
    const float r = std::isfinite(rate) && rate > 0.0f ? std::min(rate, 384000.0f) : 44100.0f;
    return static_cast<long>(4.0f * r) + blockFrames;
}

constexpr long kPreparedFrames = 4096;

} // namespace

std::vector<qkParameterInfo> multitap::leadingEntries()
{
    const SharedTypes& t = types();
    return {
        entry("Sync", "Sync", 1.0f, &ZqEffect::P_OffOn()),
        entry("Delay", "Delay", 0.5f, &t.delay),
        entry("Feedback", "Feedback", 0.5f, &ZqEffect::P_Percent()),
        entry("From", "From", 1.0f, &t.from),
        entry("To", "To", 0.0f, &t.to),
        entry("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut()),
        entry("HighCut", "High Cut", 1.0f, &ZqEffect::P_HighCut()),
    };
}

void multitap::appendTapEntries(std::vector<qkParameterInfo>& table, int tap)
{
    static const char* const names[5][8] = {
        { "Tap1", "Tap 1", "Tap1Delay", "Tap 1 Delay", "Tap1Level", "Tap 1 Level", "Tap1Pan", "Tap 1 Pan" },
        { "Tap2", "Tap 2", "Tap2Delay", "Tap 2 Delay", "Tap2Level", "Tap 2 Level", "Tap2Pan", "Tap 2 Pan" },
        { "Tap3", "Tap 3", "Tap3Delay", "Tap 3 Delay", "Tap3Level", "Tap 3 Level", "Tap3Pan", "Tap 3 Pan" },
        { "Tap4", "Tap 4", "Tap4Delay", "Tap 4 Delay", "Tap4Level", "Tap 4 Level", "Tap4Pan", "Tap 4 Pan" },
        { "Tap5", "Tap 5", "Tap5Delay", "Tap 5 Delay", "Tap5Level", "Tap 5 Level", "Tap5Pan", "Tap 5 Pan" },
    };
    static constexpr float shares[5] = { 0.25f, 0.375f, 0.625f, 0.75f, 1.0f };
    static constexpr float pans[5] = { 0.5f, 0.5f, 0.0f, 1.0f, 0.5f };
    const char* const* name = names[tap];
    table.push_back(entry(name[0], name[1], 1.0f, &ZqEffect::P_OffOn()));
    table.push_back(entry(name[2], name[3], shares[tap], &types().delay));
    table.push_back(entry(name[4], name[5], 1.0f, &ZqEffect::P_dB_0()));
    table.push_back(entry(name[6], name[7], pans[tap], &ZqEffect::P_Pan()));
}

template <int Outputs>
MultiTapEffect<Outputs>::MultiTapEffect(
    std::vector<qkParameterInfo> table, const Layout& layout, qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(std::move(table), parent, info)
    , m_layout(layout)
    , m_delayEntry(*qkDSP::getParameterInfo(kDelayIndex))
{
    m_delayEntry.type = &m_delayType;
    for (int k = 0; k < kTaps; ++k) {
        m_tapDelayEntry[k] = *qkDSP::getParameterInfo(m_layout.firstTap + m_layout.tapStride * k + 1);
        m_tapDelayEntry[k].type = &m_tapDelayType[k];
    }
    // Preset is an extra parameter beside the ordinary ones (the entries above first: it reads them).
    initParams(qkDSP::getParameterInfo(0), m_layout.preset, m_layout.preset + 1);
}

template <int Outputs> MultiTapEffect<Outputs>::~MultiTapEffect() = default;

template <int Outputs> void MultiTapEffect<Outputs>::deriveAll() noexcept
{
    for (long i = 0; i < m_layout.preset; ++i)
        derive(i);
}

template <int Outputs> void MultiTapEffect<Outputs>::prepare(float sampleRate)
{
    const std::size_t needed = static_cast<std::size_t>(linesFor(sampleRate, kPreparedFrames));
    if (m_main.size() < needed)
        m_main.reset(needed);
    if (m_clean.size() < needed)
        m_clean.reset(needed);
}

template <int Outputs> const qkParameterInfo* MultiTapEffect<Outputs>::getParameterInfo(long index)
{
    const bool sync = m_sync.load(std::memory_order_relaxed);
    if (index == kDelayIndex) {
        m_delayType.configure(sync, true, sync ? 16.0f : 4.0f);
        return &m_delayEntry;
    }
    const long tapIndex = index - m_layout.firstTap;
    if (tapIndex >= 0 && index < m_layout.preset && tapIndex % m_layout.tapStride == 1) {
        const float d = getParameter(kDelayIndex);
        const int k = static_cast<int>(tapIndex / m_layout.tapStride);
        m_tapDelayType[k].configure(sync, false, sync ? 16.0f * d : 4.0f * d * d);
        return &m_tapDelayEntry[k];
    }
    return qkDSP::getParameterInfo(index);
}

template <int Outputs> const char* MultiTapEffect<Outputs>::getData(long id, long& size)
{
    size = 0;
    const bool answer = (id == m_layout.loopId && fromTarget() > toTarget())
        || (id == m_layout.fitsId && m_fits.load(std::memory_order_relaxed));
    if (!answer)
        return nullptr;
    m_answer = 8;
    size = 8;
    return reinterpret_cast<const char*>(&m_answer);
}

template <int Outputs> void MultiTapEffect<Outputs>::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
    m_settled.store(false, std::memory_order_release);
    // Kind 2 tells hosts to fetch the changed types: the master delay's with
    // Sync, and the taps' (shown as shares of it) with either.
    if (index == kSyncIndex)
        notifyObservers(qkObserver::kParameterChanged, kDelayIndex, getParameter(kDelayIndex), nullptr, 0);
    if (index == kSyncIndex || index == kDelayIndex)
        for (long tap = m_layout.firstTap + 1; tap < m_layout.preset; tap += m_layout.tapStride)
            notifyObservers(qkObserver::kParameterChanged, tap, getParameter(tap), nullptr, 0);
}

template <int Outputs> void MultiTapEffect<Outputs>::updateTaps(long first) noexcept
{
    for (long i = first; i < m_layout.preset; i += m_layout.tapStride)
        derive(i);
}

template <int Outputs> void MultiTapEffect<Outputs>::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 0 || index >= m_layout.preset)
        return;
    const float v = getParameter(index);
    const float rate = sampleRate();
    switch (index) {
    case kSyncIndex:
        m_sync.store(v >= 0.5f, relaxed);
        derive(kDelayIndex);
        return;
    case kDelayIndex: {
        bool fits = true;
        const float e = std::max(0.01f, v);
        float m = 0.0f;
        if (m_sync.load(relaxed)) {
            double perBeat = streamFramesPerBeat();
            if (!(perBeat > 0.0))
                perBeat = 0.5 * static_cast<double>(rate); // 120 BPM until a tempo is known
            m = e * 4.0f * static_cast<float>(perBeat);
            while (m > 4.0f * rate) {
                m *= 0.5f;
                fits = false;
            }
        } else {
            m = e * e * 4.0f * rate;
        }
        m_master.store(m, relaxed);
        m_fits.store(fits, relaxed);
        updateTaps(m_layout.firstTap + 1);
        return;
    }
    case kFeedbackIndex:
        m_feedbackTarget.store(0.99f * v, relaxed);
        return;
    case kFromIndex:
    case kToIndex:
        deriveRoute(index);
        return;
    case kLowCutIndex:
        m_kL.store(onePoleCoeff(P_LowCut().value2float(v) / rate), relaxed);
        return;
    case kHighCutIndex:
        m_kH.store(v > 0.99f ? 1.0f : onePoleCoeff(P_HighCut().value2float(v) / rate), relaxed);
        return;
    default:
        break;
    }
    if (index == m_layout.mix) {
        m_dryTarget.store(1.0f - v * v, relaxed);
        m_wetScale.store((2.0f * v - v * v) * 0.6675f, relaxed);
    }
    if (index <= m_layout.mix) {
        for (int k = 0; k < kTaps; ++k)
            deriveTap(k);
        return;
    }
    const long tapIndex = index - m_layout.firstTap;
    if (tapIndex % m_layout.tapStride == 1) {
        deriveRoute(kFromIndex);
        deriveRoute(kToIndex);
    }
    deriveTap(static_cast<int>(tapIndex / m_layout.tapStride));
}

template <int Outputs> void MultiTapEffect<Outputs>::deriveRoute(long index) noexcept
{
    const float m = m_master.load(std::memory_order_relaxed);
    const auto tapAt
        = [&](int k) { return static_cast<long>(m * getParameter(m_layout.firstTap + m_layout.tapStride * k + 1)); };
    if (index == kFromIndex) {
        m_fromTarget.store(
            tapAt(std::clamp(types().from.value2int(getParameter(kFromIndex)), 0, 4)), std::memory_order_relaxed);
    } else {
        const int choice = std::clamp(types().to.value2int(getParameter(kToIndex)), 0, 5);
        m_toTarget.store(choice == 0 ? 0L : tapAt(choice - 1), std::memory_order_relaxed);
    }
}

template <int Outputs> void MultiTapEffect<Outputs>::deriveTap(int k) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const long base = m_layout.firstTap + m_layout.tapStride * k;
    const float level = getParameter(base + 2);
    const float pan = getParameter(base + 3);
    const float gain = getParameter(base) < 0.5f ? 0.0f : m_wetScale.load(relaxed) * level * level;
    const float o = 0.82843f * (pan - pan * pan);
    Gains gains {};
    spreadTap(base, (1.0f - pan + o) * gain, (pan + o) * gain, gains);
    TapTarget& t = m_tapTarget[k];
    for (std::size_t output = 0; output < Outputs; ++output)
        t.gain[output].store(gains[output], relaxed);
    t.delay.store(static_cast<int>(getParameter(base + 1) * m_master.load(relaxed)), relaxed);
    t.changes.fetch_add(1, std::memory_order_release);
}

template <int Outputs> void MultiTapEffect<Outputs>::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    if (m_sync.load(std::memory_order_relaxed))
        derive(kDelayIndex);
}

template <int Outputs> void MultiTapEffect<Outputs>::Tap::settle(const TapTarget& target, float s) noexcept
{
    taken = target.changes.load(std::memory_order_acquire);
    current = next = target.delay.load(std::memory_order_relaxed);
    for (std::size_t o = 0; o < Outputs; ++o)
        gain[o] = nextGain[o] = target.gain[o].load(std::memory_order_relaxed);
    position = 0.0f;
    step = s;
    pending = false;
}

template <int Outputs> void MultiTapEffect<Outputs>::settle() noexcept
{
    m_routePosition = 0.0f;
    m_fromCurrent = m_fromNew = m_fromTarget.load(std::memory_order_relaxed);
    m_toCurrent = m_toNew = m_toTarget.load(std::memory_order_relaxed);
    m_feedback = m_feedbackTarget.load(std::memory_order_relaxed);
    m_dry = m_dryTarget.load(std::memory_order_relaxed);
    for (int k = 0; k < kTaps; ++k)
        m_taps[k].settle(m_tapTarget[k], dezipStep());
}

template <int Outputs> void MultiTapEffect<Outputs>::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    const long block = info ? std::clamp<long>(info->getMaxFrames(), 1, kPreparedFrames) : kPreparedFrames;
    const long room = static_cast<long>(std::min(m_main.size(), m_clean.size()));
    m_length = std::min(linesFor(rate, block), room);
    m_main.clear();
    m_clean.clear();
    m_w = 0;
    m_hold = m_length;
    m_hI = m_lI = m_hF = m_lF = 0.0f;
    deriveAll();
    // A tap or route can never reach past the line, whatever the line holds.
    settle();
    m_fade = 0.0f;
    m_settled.store(false, std::memory_order_relaxed);
    m_tailCounter = 0;
}

template <int Outputs>
void MultiTapEffect<Outputs>::Tap::render(
    const float* line, long w, long length, float* const* outs, long frames, const TapTarget& target) noexcept
{
    const auto at = [length](long i) {
        i %= length;
        return i < 0 ? i + length : i;
    };
    const long limit = length - frames; // a delay the line holds for this block
    const std::int32_t changes = target.changes.load(std::memory_order_acquire);
    if (changes != taken && position == 0.0f) {
        taken = changes;
        next = static_cast<int>(std::clamp<long>(target.delay.load(std::memory_order_relaxed), 0, limit));
        for (std::size_t o = 0; o < Outputs; ++o)
            nextGain[o] = target.gain[o].load(std::memory_order_relaxed);
        pending = true;
    }
    const long cur = std::clamp<long>(current, 0, limit);
    if (pending) {
        float s = step;
        if (s * static_cast<float>(frames) + position > 1.0f)
            s = (1.0f - position) / static_cast<float>(frames);
        for (long i = 0; i < frames; ++i) {
            const float a = line[at(w + cur - i)];
            const float b = line[at(w + next - i)];
            const float x = a + (b - a) * position;
            for (std::size_t o = 0; o < Outputs; ++o)
                outs[o][i] += (gain[o] + (nextGain[o] - gain[o]) * position) * x;
            position += s;
        }
        if (position > 0.99f) {
            position = 0.0f;
            current = next;
            gain = nextGain;
            pending = false;
        }
        return;
    }
    for (std::size_t o = 0; o < Outputs; ++o) {
        const float g = gain[o];
        if (g == 0.0f)
            continue;
        float* out = outs[o];
        for (long i = 0; i < frames; ++i)
            out[i] += g * line[at(w + cur - i)];
    }
}

template <int Outputs>
void MultiTapEffect<Outputs>::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out || m_length < 2)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    if (!inputSilent) {
        m_tailCounter = m_hold;
    } else if (m_tailCounter >= 1) {
        m_tailCounter -= frames;
    } else {
        flags |= kOutputSilent;
        if (!m_settled.exchange(true, std::memory_order_acq_rel)) {
            settle();
            m_fade = 1.0f;
        }
        return;
    }
    flags &= ~kOutputSilent;
    m_settled.store(false, std::memory_order_relaxed);
    const long pieceFlags = flags;
    // Pieces no longer than the line's room beyond four seconds.
    const long piece = std::max(1L, m_length - static_cast<long>(4.0f * sampleRate()));
    for (long done = 0; done < frames;) {
        const long n = std::min(piece, frames - done);
        renderPiece(in, out, offset + done, n, pieceFlags);
        done += n;
    }
    flags |= m_layout.outputFlags;
    if (inputSilent && !outputIsSilent(out, frames, offset, Outputs, SILENT))
        m_tailCounter = m_hold;
}

template class MultiTapEffect<2>;
template class MultiTapEffect<5>;
