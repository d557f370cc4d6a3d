// The loop-slice player's variations on the editor side: the loop import,
// revert, and the randomiser that makes new forms of the loop from its own
// slices (timing shuffles inside each bar, slice repeats and substitutions).
// Every loop here is bounded by the 92 events, the bars of a bounded loop
// length and the 32 shuffle attempts.
#include "soundengine/framework/samplerex.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/loopslices.h"
#include "soundengine/parts/sequencers/rexplayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// The smallest gap between the first `n` events and from the last to the loop's end.
float smallestGap(const RexPlayer::Phrase& phrase, int n) noexcept
{
    float gap = 10000.0f;
    for (int i = 1; i < n; ++i) {
        gap = std::min(gap,
            phrase.events[static_cast<std::size_t>(i)].position
                - phrase.events[static_cast<std::size_t>(i - 1)].position);
    }
    const float last = n > 0 ? phrase.events[static_cast<std::size_t>(n - 1)].position : 0.0f;
    return std::min(gap, phrase.length - last);
}

} // namespace

// --- the loop import ------------------------------------------------------------------------------

void RexPlayer::importLoop(const char* path)
{
    ZqContent* content = m_patch ? m_patch->getContent() : nullptr;
    if (content && path && *path) {
        const LoopSlices loop = loadLoopSlices(*content, path);
        const auto n = static_cast<int>(loop.slices.size());
        if (n > 0 && n <= kMaxEvents) {
            Phrase phrase;
            for (int i = 0; i < n; ++i) {
                PhraseEvent& e = phrase.events[static_cast<std::size_t>(i)];
                e = PhraseEvent {};
                e.note = static_cast<std::uint8_t>(kSliceNoteBase + i);
                e.slice = i % 256;
                const float start = loop.slices[static_cast<std::size_t>(i)].first;
                e.position = std::isfinite(start) ? std::clamp(start, 0.0f, kMaxLoopBeats) : 0.0f;
            }
            phrase.count = n;
            phrase.length = std::min(roundLoopEnd(loop.loopEnd), kMaxLoopBeats);
            m_phrases.fill(phrase);
            m_loaded.fill(phrase);
            for (int v = 0; v < kVariations; ++v)
                touch(v, true);
        }
        if (!loop.slices.empty())
            applyLength(); // also with too many slices: the loop length is applied again
    }
    SampleREX::unloadRexDLL();
}

// --- operations on the current variation ----------------------------------------------------------

void RexPlayer::revertCurrentVariation(bool keepMutes) noexcept
{
    Phrase& v = current();
    const Phrase& o = m_loaded[clampVariation(m_curVariation)];
    if (!keepMutes) {
        v = o;
        return;
    }
    const int count = std::clamp(static_cast<int>(v.count), 0, kMaxEvents);
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const std::uint32_t flags = v.events[k].flags;
        v.events[k] = o.events[k];
        v.events[k].flags = flags;
    }
}

void RexPlayer::resortCurrentVariation() noexcept
{
    Phrase& v = current();
    const int n = std::clamp(m_numEvents, 0, kMaxEvents);
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            auto& a = v.events[static_cast<std::size_t>(i)];
            auto& b = v.events[static_cast<std::size_t>(j)];
            if (a.position > b.position)
                std::swap(a, b);
        }
    }
}

void RexPlayer::resortSomeSlices() noexcept
{
    Phrase& v = current();
    const int n = std::clamp(m_numEvents, 0, kMaxEvents);
    for (int i = 0; i < n; ++i) {
        if (m_editRandom.unipolarRandom() > 0.2f)
            v.events[static_cast<std::size_t>(i)].note = static_cast<std::uint8_t>(kSliceNoteBase + i);
    }
}

void RexPlayer::sliceRepeats() noexcept
{
    Phrase& v = current();
    const int n = std::clamp(m_numEvents, 0, kMaxEvents);
    for (int i = 1; i < n; ++i) {
        const float h = m_editRandom.unipolarRandom();
        if (h > 0.95f) {
            auto& e = v.events[static_cast<std::size_t>(i)];
            e.note = v.events[static_cast<std::size_t>(i - 1)].note;
            if (h > 0.98f && i < n - 1)
                v.events[static_cast<std::size_t>(i + 1)].note = e.note;
        }
    }
}

void RexPlayer::makeCurrentVariationNicer(int slice, int event) noexcept
{
    Phrase& v = current();
    const int n = std::clamp(m_numEvents, 0, kMaxEvents);
    if (event < 0 || event >= n)
        return;
    float at = v.events[static_cast<std::size_t>(event)].position - 0.05f;
    if (at >= 0.0f)
        at = std::fmod(at, 4.0f);
    for (int k = 0; k < n; ++k) {
        auto& e = v.events[static_cast<std::size_t>(k)];
        const float m = std::fmod(e.position, 4.0f);
        if (m > at && m < at + 0.1f)
            e.note = static_cast<std::uint8_t>(slice);
    }
}

bool RexPlayer::newVariationTooWeired() const noexcept
{
    const std::size_t c = clampVariation(m_curVariation);
    const int n = std::clamp(m_numEvents, 0, kMaxEvents);
    return 0.7f * smallestGap(m_loaded[c], n) > smallestGap(m_phrases[c], n);
}

void RexPlayer::timingShuffle() noexcept
{
    Phrase& v = current();
    const int n = std::clamp(m_numEvents, 0, kMaxEvents);
    // A variation shorter than a bar has no bar to shuffle: skipped.
    if (!(v.length >= 3.9f))
        return;
    for (int attempt = 0; attempt < kMaxRandomAttempts; ++attempt) {
        revertCurrentVariation(true);
        const int passes = 1 + static_cast<int>(1.5f * m_editRandom.unipolarRandom());
        const int bars = static_cast<int>(std::min((v.length + 0.1f) * 0.25f, kMaxLoopBeats * 0.25f));
        float shift = 0.0f;
        for (int pass = 0; pass < passes; ++pass) {
            const float u = m_editRandom.unipolarRandom();
            const float l = m_editRandom.unipolarRandom();
            const float m = m_editRandom.unipolarRandom();
            const float w = 2.0f * u;
            const float a = l * (2.0f - 2.0f * u);
            const float b = m * (2.0f - 2.0f * u);
            for (int k = 0; k < bars; ++k) {
                const float startA = 4.0f * static_cast<float>(k) + a;
                const float startB = 4.0f * static_cast<float>(k) + 2.0f + b;
                const float d = startB - startA;
                shift = d - std::fmod(d, 0.5f);
                for (int i = 0; i < n; ++i) {
                    float& p = v.events[static_cast<std::size_t>(i)].position;
                    if (p >= startA && p <= startA + w)
                        p += shift;
                    else if (p >= startB && p <= startB + w)
                        p -= shift;
                }
                if (n >= 2)
                    resortCurrentVariation();
            }
            resortSomeSlices();
        }
        if (shift >= 0.6f && !newVariationTooWeired())
            return;
    }
    // Every attempt fell short: the last one is kept.
}

void RexPlayer::randomizeCurrentVariation() noexcept
{
    const int r = m_randomCounter;
    Phrase& v = current();
    const int n = std::clamp(m_numEvents, 0, kMaxEvents);
    if (r % 3 != 0)
        revertCurrentVariation(true);
    if (r == 3 || r == 5 || r == 7 || r == 9)
        timingShuffle();
    if (n > 0) {
        if (r == 1 || r == 2 || r == 6) {
            resortSomeSlices();
            sliceRepeats();
        } else if (r == 7 || r == 9) {
            sliceRepeats();
        }
    }
    if (r != 3 && r != 7) {
        for (int j = 0; j < n; ++j) {
            const float o = m_editRandom.unipolarRandom();
            if (!(o > 0.8f))
                continue;
            const float s = m_editRandom.unipolarRandom();
            const int t = static_cast<int>((static_cast<float>(n) - 0.1f) * s) + kSliceNoteBase;
            v.events[static_cast<std::size_t>(j)].note = static_cast<std::uint8_t>(t);
            const float threshold
                = std::fmod(v.events[static_cast<std::size_t>(j)].position, 4.0f) > 3.3f ? 0.92f : 0.85f;
            if (o > threshold)
                makeCurrentVariationNicer(t, j);
        }
    }
    m_randomCounter = (r + 1) % 10;
}
