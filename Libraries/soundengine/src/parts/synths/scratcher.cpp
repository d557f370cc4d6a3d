#include "soundengine/parts/synths/scratcher.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr std::int32_t kText = qkFourCC("text");
constexpr float kLnSemi = 0.057762265f;
constexpr float kDenorm = 1e-8f;

const qkParameterTypedB& levelType()
{
    static const qkParameterTypedB type(12.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}
const qkParameterTypePercent& percentType()
{
    static const qkParameterTypePercent type("%.0f");
    return type;
}
const qkParameterTypeExp& speedType()
{
    static const qkParameterTypeExp type(10.0f, 1000.0f, "%.0f", "%");
    return type;
}
const qkParameterTypeFloat& pitchType()
{
    static const qkParameterTypeFloat type(-24.0f, 24.0f, "%+.2f", "semi");
    return type;
}

// The whole table: the five numeric entries, Content, then three texts a
// note with their formatted names. Built once; never changed after.
const qkParameterInfo* parameterTable()
{
    struct Table {
        Table()
        {
            entries.reserve(Scratcher::kTotal);
            entries.push_back(qkParameterInfo(0, "Level", 0, 0.5f, "Level", &levelType(), nullptr, 0));
            entries.push_back(qkParameterInfo(1, "Start", 0, 0.0f, "Start", &percentType(), nullptr, 0));
            entries.push_back(qkParameterInfo(2, "Speed", 0, 0.5f, "Speed", &speedType(), nullptr, 0));
            entries.push_back(qkParameterInfo(3, "Pitch", 0, 0.5f, "Pitch", &pitchType(), nullptr, 0));
            entries.push_back(qkParameterInfo(4, "VelPitch", 0, 0.5f, "Velocity To Pitch", &percentType(), nullptr, 0));
            entries.push_back(qkParameterInfo(5, "Content", kText, 0.0f, nullptr, nullptr, nullptr, 0));
            static const char* const formats[3] = { "Pos_%.3d", "Fade%.3d", "Name%.3d" };
            for (int i = 6; i < Scratcher::kTotal; ++i) {
                char* name = names[static_cast<std::size_t>(i - 6)].data();
                std::snprintf(name, 8, formats[(i - 6) % 3], (i - 6) / 3);
                entries.push_back(qkParameterInfo(i, name, kText, 0.0f, nullptr, nullptr, nullptr, 0));
            }
        }
        std::vector<qkParameterInfo> entries;
        std::array<std::array<char, 8>, Scratcher::kTotal - 6> names {};
    };
    static const Table table;
    return table.entries.data();
}

ZqContent* contentOf(qkDSP_Parent* parent, ZqContent* given)
{
    if (given)
        return given;
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    return patch ? patch->getContent() : nullptr;
}

template <typename T> T readAt(const unsigned char* message, std::size_t at) noexcept
{
    T value {};
    std::memcpy(&value, message + at, sizeof value);
    return value;
}

float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

// "%.4f" with a decimal point, and up to three trailing zeros taken off.
std::string number(float value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
    for (char* c = text; *c; ++c) {
        if (*c == ',')
            *c = '.';
    }
    std::string s(text);
    for (int i = 0; i < 3 && s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.'; ++i)
        s.pop_back();
    return s;
}

// A built-in curve text from its rows.
std::string curve(const std::vector<Scratcher::ScratchData::Row>& rows)
{
    Scratcher::ScratchData data;
    data.rows = rows;
    return Scratcher::curveText(data);
}

// Back-and-forth record moves over `length` beats: `count` rows from the
// first two to the last, alternating forward strokes and pulls back.
std::vector<Scratcher::ScratchData::Row> strokes(
    int count, Scratcher::ScratchData::Row first, Scratcher::ScratchData::Row second, Scratcher::ScratchData::Row last)
{
    std::vector<Scratcher::ScratchData::Row> rows { first, second };
    for (int i = 2; i < count - 1; ++i) {
        const float t = second.t + (last.t - second.t) * static_cast<float>(i - 1) / static_cast<float>(count - 2);
        const float v = (i % 2 == 0) ? 0.02f + 0.01f * static_cast<float>(i % 3) : second.v * (1.0f - 0.02f * i);
        rows.push_back({ t, v, (i % 2 == 0 ? -1.0f : 1.0f) * 0.01f * static_cast<float>(1 + i % 4) });
    }
    rows.push_back(last);
    return rows;
}

// Fader cuts: `count` rows over `length` beats cycling through `levels`.
std::vector<Scratcher::ScratchData::Row> cuts(int count, float length, const std::vector<float>& levels,
    Scratcher::ScratchData::Row first, Scratcher::ScratchData::Row last)
{
    std::vector<Scratcher::ScratchData::Row> rows { first };
    for (int i = 1; i < count - 1; ++i) {
        const float t = length * static_cast<float>(i) / static_cast<float>(count - 1);
        rows.push_back({ t, levels[static_cast<std::size_t>(i) % levels.size()], 0.0f });
    }
    rows.push_back(last);
    return rows;
}

} // namespace

float Scratcher::ScratchData::interpolate(int i, float f) const noexcept
{
    const Row& a = rows[static_cast<std::size_t>(i)];
    const Row& b = rows[static_cast<std::size_t>(i) + 1];
    return a.v + f * (b.v - a.v) + f * (1.0f - f) * b.b;
}

std::unique_ptr<Scratcher::ScratchData> Scratcher::parseCurve(const char* text, long length)
{
    if (!text || length <= 0 || length > kMaxTextBytes)
        return nullptr;
    const std::string s(text, strnlen(text, static_cast<std::size_t>(length)));
    std::size_t at = 0;
    auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The next number, or false at the end or on a token that is none.
    auto next = [&](float& value) {
        while (at < s.size() && separator(s[at]))
            ++at;
        if (at >= s.size())
            return false;
        const std::size_t start = at;
        while (at < s.size() && s[at] != ',' && s[at] != '\n' && s[at] != '\r' && s[at] != ' ' && s[at] != '\t')
            ++at;
        const std::string token = s.substr(start, std::min<std::size_t>(at - start, kMaxTokenChars));
        char* end = nullptr;
        value = std::strtof(token.c_str(), &end);
        return end != token.c_str() && std::isfinite(value);
    };
    float countValue = 0.0f;
    if (!next(countValue))
        return nullptr;
    // Range first: a huge count would not even convert to an integer.
    if (!(countValue >= 0.5f && countValue < static_cast<float>(kMaxRows) + 0.5f))
        return nullptr;
    const auto count = static_cast<long>(std::trunc(countValue + 0.5f));
    auto curve = std::make_unique<ScratchData>();
    curve->rows.resize(static_cast<std::size_t>(count));
    for (ScratchData::Row& row : curve->rows) {
        if (!next(row.t) || !next(row.v) || !next(row.b))
            return nullptr;
    }
    return curve;
}

std::string Scratcher::curveText(const ScratchData& curve)
{
    std::string text = std::to_string(curve.rows.size()) + "\n";
    for (std::size_t i = 0; i < curve.rows.size(); ++i) {
        const ScratchData::Row& row = curve.rows[i];
        if (i > 0)
            text += "\r\n";
        text += number(row.t) + ", " + number(row.v) + ", " + number(row.b);
    }
    return text;
}

Scratcher::Scratcher(qkDSP_Parent* parent, qkStreamInfo* info, ZqContent* content)
    : qkDSP(parent, info)
    , m_content(contentOf(parent, content))
{
    initParams(parameterTable(), kNumeric, kTotal);
    // The built-in scratches, as patch text would set them.
    struct BuiltIn {
        int note;
        const char* name;
        std::string position;
        std::string fade;
    };
    const BuiltIn builtIns[] = {
        { 60, "Scratch 1",
            curve(strokes(22, { 0.0f, 0.0011f, 0.0f }, { 0.1575f, 0.1383f, 0.0074f }, { 1.9592f, 0.0f, -0.1683f })),
            curve({ { 0.0f, 1.0f, 0.0f }, { 1.9592f, 1.0f, 0.0f } }) },
        { 62, "Scratch 2",
            curve(strokes(16, { 0.0f, 0.0003f, 0.0f }, { 0.1596f, 0.0609f, -0.027f }, { 3.1466f, 0.0001f, -0.0737f })),
            curve(cuts(43, 2.8925f, { 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f }, { 2.8925f, 0.0f, 0.0f })) },
        { 64, "Scratch 1",
            curve(strokes(19, { 0.0f, 0.0022f, 0.0f }, { 0.0496f, 0.0904f, 0.0049f }, { 1.8163f, 0.0042f, 0.097f })),
            curve(cuts(52, 1.8163f, { 1.0f, 0.0f, 0.7f, 0.0f, 0.8f, 0.0f, 0.9f }, { 0.0f, 0.0f, 0.0f },
                { 1.8163f, 0.9f, 0.0f })) },
    };
    for (const BuiltIn& b : builtIns) {
        (void)setData(6 + 3 * b.note, b.position.c_str(), static_cast<long>(b.position.size()) + 1);
        (void)setData(7 + 3 * b.note, b.fade.c_str(), static_cast<long>(b.fade.size()) + 1);
        (void)setData(8 + 3 * b.note, b.name, static_cast<long>(std::strlen(b.name)));
    }
    reset(info);
}

Scratcher::~Scratcher()
{
    for (Slot& slot : m_slots) {
        for (auto& curve : slot.curves)
            delete curve.exchange(nullptr);
    }
    // The queue's destruction releases every sample.
    m_unload.add(m_published.exchange(nullptr, std::memory_order_acq_rel));
}

void Scratcher::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumeric)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    switch (index) {
    case kLevel:
        m_levelGain = 4.0f * v * v;
        break;
    case kStart:
        m_startFraction = v;
        break;
    case kSpeed:
    case kPitch:
        m_speed = std::exp((getParameter(kSpeed) - 0.5f) * 2.07944f);
        m_pitchOverSpeed = std::exp((getParameter(kPitch) - 0.5f) * 2.77259f) / m_speed;
        m_clockIncrement = m_speed / m_sampleRate;
        break;
    case kVelPitch:
        m_velocityToPitch = v * 1.3862944f / 64.0f;
        break;
    default:
        break;
    }
}

Scratcher::ScratchData* Scratcher::issueCurve(std::unique_ptr<ScratchData> curve)
{
    if (!curve || m_issued.size() >= kMaxIssued)
        return nullptr;
    m_issued.push_back(std::move(curve));
    return m_issued.back().get();
}

void Scratcher::replaceCurve(int slot, int which, std::unique_ptr<ScratchData> curve)
{
    ScratchData* old
        = m_slots[static_cast<std::size_t>(slot)].curves[which].exchange(curve.release(), std::memory_order_seq_cst);
    // Render that acknowledges a later epoch loads the new curve from here on.
    const std::uint64_t epoch = m_curveEpoch.fetch_add(1, std::memory_order_seq_cst);
    if (old)
        m_retired.push_back({ std::unique_ptr<ScratchData>(old), epoch });
}

bool Scratcher::loadContent(const char* bytes, long length)
{
    if (!m_content || length <= 0 || length > kMaxTextBytes)
        return false;
    const std::string path(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
    if (path.empty())
        return false;
    ZqContentItem* item = m_content->load(path.c_str(), true, false);
    auto* sample = dynamic_cast<Sample*>(item);
    if (!sample || sample->frames < 2 || sample->channels < 1) {
        if (item)
            item->release();
        return false; // the old sample keeps playing
    }
    m_unload.add(m_published.exchange(sample, std::memory_order_acq_rel));
    return true;
}

bool Scratcher::setData(long id, const void* data, long length)
{
    if (id == kContent)
        return data && loadContent(static_cast<const char*>(data), length);
    if (id == kAdoptCurve) {
        if (!data || length != static_cast<long>(sizeof(AdoptRecord)))
            return false;
        AdoptRecord record;
        std::memcpy(&record, data, sizeof record);
        if (record.slot < 0 || record.slot >= kNotes || record.which < 0 || record.which > 1 || !record.curve)
            return false;
        const auto issued = std::find_if(m_issued.begin(), m_issued.end(),
            [&](const std::unique_ptr<ScratchData>& curve) { return curve.get() == record.curve; });
        if (issued == m_issued.end())
            return false; // not a reference of ours: never read or freed
        std::unique_ptr<ScratchData> curve = std::move(*issued);
        m_issued.erase(issued);
        if (curve->rows.empty() || curve->rows.size() > kMaxRows)
            return false;
        replaceCurve(record.slot, record.which, std::move(curve));
        return true;
    }
    if (id < 6 || id >= kTotal)
        return false;
    const int slot = static_cast<int>((id - 6) / 3);
    const int kind = static_cast<int>((id - 6) % 3);
    if (kind == 2) {
        if (length < 0 || length > kMaxTextBytes || (length > 0 && !data))
            return false;
        m_names[static_cast<std::size_t>(slot)].assign(
            static_cast<const char*>(data), static_cast<std::size_t>(length));
        return true;
    }
    std::unique_ptr<ScratchData> curve = parseCurve(static_cast<const char*>(data), length);
    if (!curve)
        return false; // the old curve stays
    replaceCurve(slot, kind, std::move(curve));
    return true;
}

const char* Scratcher::getData(long id, long& length)
{
    length = 0;
    if (id == kContent) {
        const Sample* sample = m_published.load(std::memory_order_acquire);
        const char* name = sample ? sample->name() : nullptr;
        length = name ? static_cast<long>(std::strlen(name)) + 1 : 0;
        return name;
    }
    if (id == kCurveTable) {
        for (int k = 0; k < kNotes; ++k) {
            for (int which = 0; which < 2; ++which)
                m_table[static_cast<std::size_t>(2 * k + which)]
                    = m_slots[static_cast<std::size_t>(k)].curves[which].load(std::memory_order_acquire);
        }
        length = static_cast<long>(sizeof m_table);
        return reinterpret_cast<const char*>(m_table.data());
    }
    if (id < 6 || id >= kTotal)
        return nullptr;
    const int slot = static_cast<int>((id - 6) / 3);
    const int kind = static_cast<int>((id - 6) % 3);
    if (kind == 2) {
        const std::string& name = m_names[static_cast<std::size_t>(slot)];
        length = static_cast<long>(name.size());
        return name.data();
    }
    const ScratchData* curve = m_slots[static_cast<std::size_t>(slot)].curves[kind].load(std::memory_order_acquire);
    if (!curve)
        return nullptr;
    m_text = curveText(*curve);
    length = static_cast<long>(m_text.size()) + 1;
    return m_text.c_str();
}

void Scratcher::idle()
{
    // The acknowledgement first: what render marked as playing before it is
    // visible after it, and what render picks up after it is a newer curve.
    const std::uint64_t acknowledged = m_acknowledgedEpoch.load(std::memory_order_seq_cst);
    const ScratchData* playing[2]
        = { m_playingCurves[0].load(std::memory_order_seq_cst), m_playingCurves[1].load(std::memory_order_seq_cst) };
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                        [&](const Retired& r) {
                            return acknowledged > r.epoch && r.curve.get() != playing[0] && r.curve.get() != playing[1];
                        }),
        m_retired.end());
    qkDSP::idle();
}

void Scratcher::reset(qkStreamInfo* info)
{
    qkDSP::reset(info);
    if (const qkStreamInfo* stream = getStreamInfo())
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    resync(0, 0.0);
    m_gainCoefficient = 100.0f / m_sampleRate;
    m_gain = 0.0f;
    m_dc[0] = m_dc[1] = 0.0f;
    std::memset(m_filter, 0, sizeof m_filter);
    // The head stands until the first pitch record.
    m_bendFactor = 0.0f;
    m_gate = 0.0f;
    for (long i = 0; i < kNumeric; ++i)
        setParameter(i, getParameter(i));
}

void Scratcher::resync(long, double)
{
    const qkStreamInfo* stream = getStreamInfo();
    const double tempo = stream && stream->getBeatsPerMinute() > 0.0 ? stream->getBeatsPerMinute() : 120.0;
    m_beatsPerSecond = static_cast<float>(tempo / 60.0);
    m_secondsPerBeat = static_cast<float>(60.0 / tempo);
}

void Scratcher::acknowledgeCurves() noexcept
{
    m_acknowledgedEpoch.store(m_curveEpoch.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
}

bool Scratcher::startScratch(int note) noexcept
{
    if (note < 0 || note >= kNotes)
        return false;
    acknowledgeCurves();
    const Slot& slot = m_slots[static_cast<std::size_t>(note)];
    const ScratchData* position = slot.curves[0].load(std::memory_order_acquire);
    const ScratchData* fade = slot.curves[1].load(std::memory_order_acquire);
    if (!position || !fade)
        return false;
    m_playingCurves[0].store(position, std::memory_order_seq_cst);
    m_playingCurves[1].store(fade, std::memory_order_seq_cst);
    m_positionCurve = position;
    m_fadeCurve = fade;
    m_positionIndex = 0;
    m_fadeIndex = 0;
    m_lastPosition = 0.0f;
    return true;
}

void Scratcher::getRateAndFade(float t, float& rate, float& fade) noexcept
{
    rate = 0.0f;
    fade = 0.0f;
    if (!m_positionCurve || !m_fadeCurve)
        return;
    const auto& p = m_positionCurve->rows;
    const auto& f = m_fadeCurve->rows;
    fade = f.back().v;
    const int pn = static_cast<int>(p.size());
    // A one-row curve is constant: no row i + 1 to walk to.
    if (pn >= 2) {
        while (m_positionIndex < pn - 2 && t > p[static_cast<std::size_t>(m_positionIndex) + 1].t)
            ++m_positionIndex;
        const auto& a = p[static_cast<std::size_t>(m_positionIndex)];
        const auto& b = p[static_cast<std::size_t>(m_positionIndex) + 1];
        if (t < b.t && b.t > a.t) {
            const float x = m_positionCurve->interpolate(m_positionIndex, (t - a.t) / (b.t - a.t));
            rate = x - m_lastPosition;
            m_lastPosition = x;
        }
    }
    const int fn = static_cast<int>(f.size());
    if (fn >= 2) {
        while (m_fadeIndex < fn - 2 && t > f[static_cast<std::size_t>(m_fadeIndex) + 1].t)
            ++m_fadeIndex;
        const auto& a = f[static_cast<std::size_t>(m_fadeIndex)];
        const auto& b = f[static_cast<std::size_t>(m_fadeIndex) + 1];
        if (t < b.t && b.t > a.t)
            fade = m_fadeCurve->interpolate(m_fadeIndex, (t - a.t) / (b.t - a.t));
    }
}

void Scratcher::takeSample() noexcept
{
    Sample* published = m_published.load(std::memory_order_acquire);
    if (published != m_playing)
        m_playing = published;
    if (ZqContentItem* waiting = m_unload.next(); waiting && waiting != m_playing)
        m_unload.releaseNext(m_content);
}

long Scratcher::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const int status = message[0] & 0xF0;
    const bool noteOn = (status == 0x10 || status == 0x60 || status == 0x90) && (message[2] & 0x7F) > 0;
    const bool noteOff
        = status == 0x80 || ((status == 0x10 || status == 0x60 || status == 0x90) && (message[2] & 0x7F) == 0);
    if (noteOn) {
        takeSample();
        const int note = message[1] & 0x7F;
        if (!m_playing || !startScratch(note))
            return 1;
        float semitones = 0.0f;
        float level = 1.0f; // a raw note-on carries no level
        if (status != 0x90) {
            semitones = static_cast<float>(std::clamp(readAt<std::int32_t>(message, 4), -128, 128))
                + std::clamp(finiteOr(readAt<float>(message, 8), 0.0f), -128.0f, 128.0f);
            level = std::clamp(finiteOr(readAt<float>(message, 12), 1.0f), 0.0f, 16.0f);
        }
        const float velocity = static_cast<float>(message[2] & 0x7F);
        m_noteFactor = std::exp((velocity - 64.0f) * m_velocityToPitch + semitones * kLnSemi) * m_playing->sampleRate;
        m_clock = 0.0f;
        m_position = static_cast<double>(m_startFraction) * static_cast<double>(m_playing->frames);
        m_gate = 0.5f * level;
        return 1;
    }
    if (noteOff) {
        m_gate = 0.0f;
        return 1;
    }
    switch (status) {
    case 0x30: {
        const float position = std::clamp(finiteOr(readAt<float>(message, 4), 0.0f), -1.0f, 1.0f);
        const float offset = std::clamp(finiteOr(readAt<float>(message, 8), 0.0f), -48.0f, 48.0f);
        m_bendFactor = std::exp((12.0f * position + offset) * kLnSemi);
        return 1;
    }
    case 0xB0:
        if (message[1] == 120 || message[1] == 123)
            m_gate = 0.0f;
        return 1;
    default:
        return 0;
    }
}

void Scratcher::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    takeSample();
    acknowledgeCurves();
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    if (m_gate + m_gain < 1e-6f || !m_playing || !m_positionCurve) {
        if (!(flags & kFlagInputsSilent))
            flags |= kFlagOutputSilent;
        return;
    }
    flags &= ~kFlagOutputSilent;
    const SampleFrames sample = m_playing->playerFrames();
    const auto* data16 = static_cast<const std::int16_t*>(sample.data);
    const auto* data32 = static_cast<const float*>(sample.data);
    const int channels = std::max(1, sample.channels);
    const double last = static_cast<double>(sample.frames) - 1.0;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    const float rateRatio = sample.sampleRate / m_sampleRate;
    for (long i = 0; i < frames; ++i) {
        m_clock += m_clockIncrement * m_beatsPerSecond;
        float rate = 0.0f;
        float fade = 0.0f;
        getRateAndFade(m_clock, rate, fade);
        const float delta = m_noteFactor * m_pitchOverSpeed * m_bendFactor * rate * m_secondsPerBeat;
        m_position += static_cast<double>(delta);
        const float c = std::min(1.0f, std::fabs(delta) * rateRatio);
        float in[2] = { 0.0f, 0.0f };
        if (sample.data && m_position >= 0.0 && m_position < last) {
            const auto index = static_cast<std::size_t>(m_position);
            const auto f = static_cast<float>(m_position - static_cast<double>(index));
            for (int ch = 0; ch < 2; ++ch) {
                const std::size_t a
                    = index * static_cast<std::size_t>(channels) + static_cast<std::size_t>(std::min(ch, channels - 1));
                const std::size_t b = a + static_cast<std::size_t>(channels);
                const float x0 = sample.format == 32 ? data32[a] : static_cast<float>(data16[a]) / 32768.0f;
                const float x1 = sample.format == 32 ? data32[b] : static_cast<float>(data16[b]) / 32768.0f;
                in[ch] = x0 + (x1 - x0) * f;
            }
        }
        float y[2];
        for (int ch = 0; ch < 2; ++ch) {
            float* s = m_filter[ch];
            const float a = in[ch] + kDenorm;
            s[0] += (a - s[0] - s[1]) * c;
            s[1] += s[0] * c;
            y[ch] = s[1] - m_dc[ch];
            m_dc[ch] += y[ch] * m_gainCoefficient;
        }
        m_gain += (m_levelGain * m_gate * fade - m_gain) * m_gainCoefficient;
        left[i] += m_gain * y[0];
        right[i] += m_gain * y[1];
    }
}
