#include "soundengine/parts/midi/tuningscales.h"

#include "soundengine/framework/tuningtable.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/framework/zqutils.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{

struct ScaleTypes {
    qkParameterTypeInt length { 1, TuningScales::kMaxSteps, "Notes", "%d" };
    qkParameterTypeNote root { 0, 127, "%s%d" };
    qkParameterTypeFloat depth { 0.0f, 200.0f, "%.1f", "%" };
    qkParameterTypeString mode { "Transpose|Re-pitch only", -1 };
    qkParameterTypeString select { "Scale A|Scale B|Playing Direction", -1 };
};

const ScaleTypes& types()
{
    static const ScaleTypes t;
    return t;
}

// Scale A at construction: with root 0 and length 12 every black key is pulled down to the white key below it.
constexpr float kInitialScaleA[12] = { 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0 };

// The largest offset in semitones a note takes; beyond it the rounding below would leave its range.
constexpr double kMaxOffset = 999.0;

} // namespace

const qkParameterInfo* TuningScales::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const ScaleTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows { entry("Length", "Length", 0.086f, &t.length),
            entry("Root", "Root", 0.0f, &t.root), entry("Depth", "Depth", 0.5f, &t.depth),
            entry("Mode", "Mode", 0.0f, &t.mode), entry("Select", "Select Scale", 0.0f, &t.select),
            entry("ScaleA", "", 0.0f, nullptr), entry("ScaleB", "", 0.0f, nullptr),
            entry("CommentA", "", 0.0f, nullptr), entry("CommentB", "", 0.0f, nullptr) };
        rows[kCommentA].kind = static_cast<std::int32_t>(qkFourCC("text"));
        rows[kCommentB].kind = static_cast<std::int32_t>(qkFourCC("text"));
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

TuningScales::TuningScales(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
    , m_patch(ZqPatch::getZqPatch(parent))
{
    initParams(PI(), kPublicParameters, kParameters);
    for (Scale& scale : m_scales) {
        scale.fill(0.0f);
        scale[0] = 1.0f;
    }
    std::copy(std::begin(kInitialScaleA), std::end(kInitialScaleA), m_scales[0].begin() + 1);
    publish(0);
    publish(1);
    for (long i = 0; i < kPublicParameters; ++i)
        applyParameter(i, getParameter(i));
    m_lengthValueToApply = getParameter(kLength);
}

TuningScales::~TuningScales() = default;

void TuningScales::publish(int scale) noexcept
{
    const Scale& from = m_scales[static_cast<std::size_t>(scale)];
    LiveScale& to = m_live[static_cast<std::size_t>(scale)];
    for (std::size_t k = 0; k < from.size(); ++k)
        to[k].store(from[k], std::memory_order_relaxed);
}

float TuningScales::offset(int scale, int step) const noexcept
{
    if (scale < 0 || scale > 1 || step < 0 || step >= kMaxSteps)
        return 0.0f;
    return m_scales[static_cast<std::size_t>(scale)][static_cast<std::size_t>(step) + 1];
}

void TuningScales::applyParameter(long index, float value) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const qkParameterType* type = PI()[index].type;
    switch (index) {
    case kLength:
        m_scaleLength.store(std::clamp(type->value2int(value), 1, static_cast<int>(kMaxSteps)), relaxed);
        break;
    case kRoot:
        m_rootNote.store(std::clamp(type->value2int(value), 0, 127), relaxed);
        break;
    case kDepth:
        m_depthFactor.store(2.0f * std::clamp(value, 0.0f, 1.0f), relaxed);
        break;
    case kMode:
        m_rePitchOnly.store(type->value2int(value) != 0, relaxed);
        break;
    case kSelect:
        m_scaleSelect.store(std::clamp(type->value2int(value), 0, 2), relaxed);
        break;
    default:
        break;
    }
}

void TuningScales::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kPublicParameters)
        applyParameter(index, getParameter(index));
}

void TuningScales::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
    m_lastNote = 0;
    m_currentScale = 0;
    m_stepIndex.store(0, std::memory_order_relaxed);
}

bool TuningScales::setScaleBlock(int scale, const void* data, long size) noexcept
{
    // At least the mark and one step; never more than the scale holds.
    if (!data || size < 8 || size > static_cast<long>(kScaleFloats * sizeof(float)))
        return false;
    const long count = size / static_cast<long>(sizeof(float));
    float block[kScaleFloats] = {};
    std::memcpy(block, data, static_cast<std::size_t>(count) * sizeof(float));
    if (block[0] != 1.0f) {
        // Written on a machine of the other byte order: the mark reads as the swapped 1.0.
        float mark = block[0];
        ByteSwap::swapNfloats(&mark, 1);
        if (mark != 1.0f)
            return false;
        ByteSwap::swapNfloats(block, count);
    }
    Scale& to = m_scales[static_cast<std::size_t>(scale)];
    std::copy(block, block + count, to.begin());
    publish(scale);
    return true;
}

bool TuningScales::loadScaleFile(int scale, const void* data, long size)
{
    ZqContent* content = m_patch ? m_patch->getContent() : nullptr;
    if (!content || !data || size <= 0)
        return false;
    const char* text = static_cast<const char*>(data);
    const long bounded = std::min(size, kMaxPathBytes);
    const std::string path(text, static_cast<std::size_t>(std::find(text, text + bounded, '\0') - text));
    if (path.empty())
        return false;
    ZqContentItem* item = content->load(path.c_str(), false, false);
    if (!item)
        return false;
    // A scale file gives a whole tuning table; anything else changes nothing.
    if (!item->isSample() && item->data() && item->size() >= static_cast<std::int64_t>(sizeof(TuningTable))) {
        TuningTable table;
        std::memcpy(&table, item->data(), sizeof table);
        const int count = table.count;
        if (count >= 1 && count <= kMaxSteps) {
            Scale& to = m_scales[static_cast<std::size_t>(scale)];
            for (int k = 0; k < count; ++k)
                to[static_cast<std::size_t>(k) + 1] = std::isfinite(table.entries[k]) ? table.entries[k] : 0.0f;
            publish(scale);
            table.name[sizeof table.name - 1] = '\0';
            (void)m_comments[static_cast<std::size_t>(scale)].set(
                table.name, static_cast<long>(std::strlen(table.name)) + 1);
            m_lengthValueToApply = static_cast<float>(count - 1) / 127.0f;
        }
    }
    item->release();
    return true;
}

void TuningScales::rotate(bool down) noexcept
{
    const int length = scaleLength();
    if (length <= 1)
        return;
    for (int s = 0; s < 2; ++s) {
        Scale& scale = m_scales[static_cast<std::size_t>(s)];
        auto first = scale.begin() + 1;
        auto last = first + length;
        if (down)
            std::rotate(first, first + 1, last);
        else
            std::rotate(first, last - 1, last);
        publish(s);
    }
}

bool TuningScales::setData(long id, const void* data, long size)
{
    switch (id) {
    case kScaleA:
    case kScaleB:
        return setScaleBlock(id == kScaleA ? 0 : 1, data, size);
    case kCommentA:
    case kCommentB:
        return m_comments[id == kCommentA ? 0 : 1].set(static_cast<const char*>(data), data ? size : 0);
    case kScaleFileA:
    case kScaleFileB:
        return loadScaleFile(id == kScaleFileA ? 0 : 1, data, size);
    case kRotateDown:
    case kRotateUp:
        rotate(id == kRotateDown);
        return true;
    default:
        return ZqMidiPart::setData(id, data, size);
    }
}

const char* TuningScales::getData(long id, long& size)
{
    switch (id) {
    case kScaleA:
    case kScaleB:
        size = static_cast<long>(sizeof(float)) * (scaleLength() + 1);
        return reinterpret_cast<const char*>(m_scales[id == kScaleA ? 0 : 1].data());
    case kCommentA:
    case kCommentB:
        return m_comments[id == kCommentA ? 0 : 1](size);
    case kLengthToApply:
        size = sizeof m_lengthValueToApply;
        return reinterpret_cast<const char*>(&m_lengthValueToApply);
    case kStepIndex:
        m_stepIndexAnswer = stepIndex();
        size = sizeof m_stepIndexAnswer;
        return reinterpret_cast<const char*>(&m_stepIndexAnswer);
    default:
        size = 0;
        return nullptr;
    }
}

long TuningScales::midi(const unsigned char* message)
{
    if (message)
        (void)midiMessage(message, message[0] == 0x60 ? ZqSliceNoteOn::kBytes : recordLength(message[0]));
    return 1;
}

bool TuningScales::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    // Note-offs and everything else carry no pitch to correct.
    if ((message[0] & 0xF0) != 0x10 || length < 12)
        return forward(message, length);
    constexpr auto relaxed = std::memory_order_relaxed;
    const int note = message[1];
    std::int32_t w = 0;
    float f = 0.0f;
    std::memcpy(&w, message + 4, sizeof w);
    std::memcpy(&f, message + 8, sizeof f);

    const int select = m_scaleSelect.load(relaxed);
    if (select == kPlayingDirection) {
        if (note < m_lastNote)
            m_currentScale = 1;
        else if (note > m_lastNote)
            m_currentScale = 0;
    } else {
        m_currentScale = select == kUseScaleA ? 0 : 1;
    }
    m_lastNote = note;

    // A floor remainder: a transposition of any size still lands on a step.
    const std::int64_t length64 = m_scaleLength.load(relaxed);
    const std::int64_t from = static_cast<std::int64_t>(note) + w - m_rootNote.load(relaxed);
    const int step = static_cast<int>(((from % length64) + length64) % length64);
    m_stepIndex.store(m_currentScale == 0 ? step + 1 : -(step + 1), relaxed);

    const float element
        = m_live[static_cast<std::size_t>(m_currentScale)][static_cast<std::size_t>(step) + 1].load(relaxed);
    double d = static_cast<double>(m_depthFactor.load(relaxed)) * static_cast<double>(element);
    d = std::isfinite(d) ? std::clamp(d, -kMaxOffset, kMaxOffset) : 0.0;
    std::int64_t k = 0;
    if (!m_rePitchOnly.load(relaxed)) {
        // The nearest whole semitone, halves upward, into the transposition.
        k = static_cast<std::int64_t>(std::trunc(1000.5 + d)) - 1000;
        d -= static_cast<double>(k);
    }
    // The caller's record stays as it was: the part sends a copy.
    unsigned char copy[kMessageBytes] = {};
    const int n = std::min(length, static_cast<int>(kMessageBytes));
    std::memcpy(copy, message, static_cast<std::size_t>(n));
    const auto transposed = static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(w) + k,
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    const float pitch = f + static_cast<float>(d);
    std::memcpy(copy + 4, &transposed, sizeof transposed);
    std::memcpy(copy + 8, &pitch, sizeof pitch);
    return forward(copy, n);
}
