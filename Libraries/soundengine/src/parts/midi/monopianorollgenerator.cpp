// The piano roll's phrase generator: one-bar phrases invented from rhythm
// and melody templates close to the character of the edit phrase, mixed,
// moved to its key and octave, repeated over four bars and mixed with it,
// then its note parameters scattered. Variations are kept in a browser of
// ten states. Editor side, with the part's own editor-side generator.
#include "soundengine/parts/midi/monopianoroll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace
{

struct RhythmEntry {
    float position;
    float length;
};
constexpr int kRhythms = 22;
constexpr int kMelodies = 32;

// One bar each; a template ends at its 16th entry or at a negative position.
constexpr RhythmEntry kRhythm[kRhythms][16] = {
    { { 0, 0.25f }, { 0.25f, 0.25f }, { 0.5f, 0.25f }, { 0.75f, 0.25f }, { 1, 0.25f }, { 1.25f, 0.25f },
        { 1.5f, 0.25f }, { 1.75f, 0.25f }, { 2, 0.25f }, { 2.25f, 0.25f }, { 2.5f, 0.25f }, { 2.75f, 0.25f },
        { 3, 0.25f }, { 3.25f, 0.25f }, { 3.5f, 0.25f }, { 3.75f, 0.25f } },
    { { 0, 0.5f }, { 0.5f, 0.5f }, { 1, 0.5f }, { 1.5f, 0.5f }, { 2, 0.5f }, { 2.5f, 0.5f }, { 3, 0.5f },
        { 3.5f, 0.5f }, { -1, 0 } },
    { { 0, 0.25f }, { 0.5f, 0.5f }, { 1, 0.25f }, { 1.5f, 0.5f }, { 2, 0.25f }, { 2.5f, 0.5f }, { 3, 0.25f },
        { 3.5f, 0.5f }, { -1, 0 } },
    { { 0, 0.5f }, { 0.5f, 0.5f }, { 1, 0.25f }, { 1.5f, 0.25f }, { 1.75f, 0.25f }, { 2, 0.25f }, { 2.5f, 0.5f },
        { 3, 0.25f }, { 3.5f, 0.25f }, { 3.75f, 0.25f }, { -1, 0 } },
    { { 0.5f, 0.5f }, { 1.5f, 0.5f }, { 2.5f, 0.5f }, { 3.5f, 0.5f }, { -1, 0 } },
    { { 0.5f, 1 }, { 1.5f, 1 }, { 2.5f, 1 }, { 3.5f, 1 }, { -1, 0 } },
    { { 0.5f, 0.25f }, { 0.75f, 0.25f }, { 1.5f, 0.25f }, { 1.75f, 0.25f }, { 2.5f, 0.25f }, { 2.75f, 0.25f },
        { 3.5f, 0.25f }, { 3.75f, 0.25f }, { -1, 0 } },
    { { 0, 0.25f }, { 0.25f, 0.25f }, { 0.5f, 0.1f }, { 1.5f, 1 }, { 2.5f, 1 }, { 3.5f, 1 }, { -1, 0 } },
    { { 0, 1 }, { 2.5f, 0.5f }, { -1, 0 } },
    { { 0, 2 }, { 2.5f, 1 }, { -1, 0 } },
    { { 0, 1 }, { 1.75f, 0.25f }, { 2.5f, 0.5f }, { -1, 0 } },
    { { 0, 0.5f }, { 1.75f, 0.25f }, { 2.25f, 0.25f }, { 2.75f, 0.25f }, { 3.25f, 0.25f }, { 3.5f, 0.25f },
        { 3.75f, 0.25f }, { -1, 0 } },
    { { 0, 0.5f }, { 1.25f, 0.5f }, { 1.75f, 0.25f }, { 2.25f, 0.25f }, { 2.75f, 0.25f }, { 3.25f, 0.25f },
        { 3.75f, 0.25f }, { -1, 0 } },
    { { 0, 0.25f }, { 0.75f, 0.25f }, { 1.5f, 0.25f }, { 2.25f, 0.25f }, { 3, 0.25f }, { 3.75f, 0.25f },
        { 3.75f, 0.25f }, { -1, 0 } },
    { { 0, 0.5f }, { 0.75f, 0.5f }, { 1.5f, 0.5f }, { 2.25f, 0.5f }, { 3, 0.5f }, { 3.75f, 0.5f }, { 3.75f, 0.5f },
        { -1, 0 } },
    { { 0, 0.5f }, { 0.75f, 0.25f }, { 1.5f, 0.5f }, { 2.25f, 0.25f }, { 3, 0.5f }, { 3.75f, 0.25f }, { 3.75f, 0.5f },
        { -1, 0 } },
    { { 0, 0.5f }, { 0.75f, 0.5f }, { 1.5f, 0.5f }, { 2, 0.5f }, { 2.75f, 0.5f }, { 3.5f, 0.5f }, { -1, 0 } },
    { { 0.75f, 0.5f }, { 1.5f, 0.5f }, { 2.75f, 0.5f }, { 3.5f, 0.5f }, { -1, 0 } },
    { { 0.75f, 0.5f }, { 1.5f, 0.75f }, { 2.75f, 0.5f }, { 3.5f, 0.75f }, { -1, 0 } },
    { { 0, 0.5f }, { 1, 0.5f }, { 1.5f, 0.5f }, { 2, 0.5f }, { 2.5f, 0.5f }, { 3, 0.5f }, { -1, 0 } },
    { { 0, 0.5f }, { 1, 0.5f }, { 1.5f, 0.5f }, { 2.5f, 0.5f }, { 3, 0.5f }, { -1, 0 } },
    { { 0, 1 }, { 1, 0.5f }, { 1.5f, 0.5f }, { 2.25f, 0.75f }, { 3, 0.5f }, { -1, 0 } },
};

constexpr int kMelody[kMelodies][16] = {
    { 0, 12, 0, 12, 0, 12, 0, 12, 0, 12, 0, 12, 0, 12, 0, 12 },
    { 0, 7, 0, 7, 0, 7, 0, 5, 0, 7, 0, 7, 0, 7, 0, 5 },
    { 0, 3, 0, 7, 0, 3, 0, 7, 0, 3, 0, 7, 0, 3, 0, 7 },
    { 0, 7, 0, 7, 0, 12, 0, 12, 0, 7, 0, 7, 0, 12, 0, 12 },
    { 0, 3, 0, 2, 0, 3, 0, 2, 0, 3, 0, 2, 0, 3, 0, 2 },
    { 0, 3, 0, 3, 0, 3, 0, -2, 0, 3, 0, 3, 0, 3, 0, -2 },
    { 0, 0, 3, 3, 7, 7, 5, 5, 0, 0, 3, 3, 7, 7, 5, 5 },
    { 0, 0, 3, 3, 0, 0, 7, 7, 0, 0, 3, 3, 0, 0, 7, 7 },
    { 0, 0, 3, 3, 0, 0, 7, 7, 0, 0, 3, 3, 5, 5, 7, 7 },
    { 0, 0, 0, 0, 5, 7, 5, 7, 0, 0, 0, 0, 5, 7, 5, 7 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3, 5, 5, 7, 7 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 2, 5, 3, 7, 5 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3, 7, 7, -2, -2 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 12, 12, 10, 10 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4 },
    { 0, 0, 12, 12, 0, 0, 12, 12, 0, 0, 12, 12, 0, 0, 12, 12 },
    { 0, 0, 12, 14, 0, 0, 12, 14, 0, 0, 12, 14, 0, 0, 12, 14 },
    { 0, 0, 10, 12, 0, 0, 12, 14, 0, 0, 10, 12, 0, 0, 12, 14 },
    { 0, 0, 10, 12, 0, 0, 10, 12, 0, 0, 10, 12, 0, 0, 10, 12 },
    { 0, 0, 7, 12, 0, 0, 7, 12, 0, 0, 7, 12, 0, 0, 7, 12 },
    { 0, 0, 7, 14, 0, 0, 7, 14, 0, 0, 7, 14, 0, 0, 7, 14 },
    { 0, 0, 5, 12, 0, 0, 7, 14, 0, 0, 5, 12, 0, 0, 7, 14 },
    { 0, 0, 5, 12, 0, 0, 5, 12, 0, 0, 5, 12, 0, 0, 5, 12 },
    { -2, 0, 3, -2, 0, 3, -2, 0, 3, -2, 0, 3, -2, 0, 3, 0 },
    { 0, 3, 7, 0, 3, 7, 0, 3, 7, 0, 3, 7, 0, 3, 7, -2 },
    { 0, 0, 12, 0, 0, 12, 0, 0, 12, 0, 0, 12, 0, 0, 12, 12 },
    { -2, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { -2, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3 },
    { -5, -5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { -5, -5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3 },
};

int rhythmEntries(int t) noexcept
{
    int n = 0;
    while (n < 16 && kRhythm[t][n].position >= 0.0f)
        ++n;
    return n;
}

struct Features {
    std::array<float, kRhythms> density {};
    std::array<float, kRhythms> meanLength {};
    std::array<float, kMelodies> meanInterval {};
    std::array<float, kMelodies> range {};
};

// Computed once: the templates never change.
const Features& features()
{
    static const Features f = [] {
        Features out;
        for (int t = 0; t < kRhythms; ++t) {
            const int n = rhythmEntries(t);
            float sum = 0.0f;
            for (int i = 0; i < n; ++i)
                sum += kRhythm[t][i].length;
            out.density[static_cast<std::size_t>(t)] = static_cast<float>(n) / 16.0f;
            out.meanLength[static_cast<std::size_t>(t)] = n > 0 ? sum / static_cast<float>(n) * 0.5f : 0.0f;
        }
        for (int m = 0; m < kMelodies; ++m) {
            float sum = 0.0f;
            int high = 0;
            int low = 127;
            for (int i = 0; i < 16; ++i) {
                if (i > 0)
                    sum += static_cast<float>(std::abs(kMelody[m][i] - kMelody[m][i - 1]));
                high = std::max(high, kMelody[m][i]);
                low = std::min(low, kMelody[m][i]);
            }
            out.meanInterval[static_cast<std::size_t>(m)] = sum / 15.0f / 12.0f;
            out.range[static_cast<std::size_t>(m)] = static_cast<float>(high - low) / 15.0f;
        }
        return out;
    }();
    return f;
}

template <std::size_t N> std::array<int, N> orderByDistance(const std::array<float, N>& distance)
{
    std::array<int, N> order {};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
        [&](int a, int b) { return distance[static_cast<std::size_t>(a)] < distance[static_cast<std::size_t>(b)]; });
    return order;
}

int pitchClass(int note) noexcept
{
    return ((note % 12) + 12) % 12;
}

// The most frequent pitch class (the lowest on ties) and the lowest note.
void rootAndLowest(const MonoPianoRoll::Phrase& p, int& root, int& lowest) noexcept
{
    std::array<int, 12> counts {};
    lowest = 127;
    for (int i = 0; i < std::clamp(p.count, 0, MonoPianoRoll::kMaxEvents); ++i) {
        const int note = p.events[static_cast<std::size_t>(i)].note;
        ++counts[static_cast<std::size_t>(pitchClass(note))];
        lowest = std::min(lowest, note);
    }
    root = 0;
    for (int c = 1; c < 12; ++c) {
        if (counts[static_cast<std::size_t>(c)] > counts[static_cast<std::size_t>(root)])
            root = c;
    }
}

float scatter(float value, float b, float r) noexcept
{
    return b >= 0.0f ? value + b * r * (1.0f - value) : value + b * r * value;
}

} // namespace

float MonoPianoRoll::gaussianRandom(float s) noexcept
{
    // Box–Muller; a draw beyond 1 is replaced by a uniform one.
    const float u1 = std::max(1e-7f, m_editRandom.unipolarRandom());
    const float u2 = m_editRandom.unipolarRandom();
    const float normal = std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831853f * u2);
    const float g = std::fabs(s * normal);
    return g > 1.0f ? m_editRandom.unipolarRandom() : g;
}

int MonoPianoRoll::getCloseRhythmTemplate(const Phrase& model, float x)
{
    float density = 0.0f;
    float meanLength = 1.0f;
    const int count = std::clamp(model.count, 0, kMaxEvents);
    if (count > 0 && model.loopEnd > 0.0f) {
        int leading = 0;
        while (leading < count && model.events[static_cast<std::size_t>(leading)].position < model.loopEnd)
            ++leading;
        density = static_cast<float>(leading) / model.loopEnd * 0.25f;
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
            sum += model.events[static_cast<std::size_t>(i)].length;
        meanLength = sum / static_cast<float>(count) * 0.5f;
    }
    const Features& f = features();
    std::array<float, kRhythms> distance {};
    for (std::size_t t = 0; t < distance.size(); ++t) {
        const float a = density - f.density[t];
        const float b = meanLength - f.meanLength[t];
        distance[t] = a * a + b * b;
    }
    const auto order = orderByDistance(distance);
    const int at = std::clamp(static_cast<int>(x * kRhythms * gaussianRandom(0.6f)), 0, kRhythms - 1);
    return order[static_cast<std::size_t>(at)];
}

int MonoPianoRoll::getCloseMeloTemplate(const Phrase& model, float x)
{
    const int count = std::clamp(model.count, 0, kMaxEvents);
    int high = 0;
    int low = 127;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const int note = model.events[static_cast<std::size_t>(i)].note;
        high = std::max(high, note);
        low = std::min(low, note);
        if (i > 0)
            sum += static_cast<float>(std::abs(note - model.events[static_cast<std::size_t>(i - 1)].note));
    }
    const float range = static_cast<float>(high - low) / 15.0f;
    const float meanInterval = count >= 2 ? sum / static_cast<float>(count - 1) / 12.0f : 1.0f;
    const Features& f = features();
    std::array<float, kMelodies> distance {};
    for (std::size_t m = 0; m < distance.size(); ++m) {
        const float a = range - f.range[m];
        const float b = meanInterval - f.meanInterval[m];
        distance[m] = a * a + b * b;
    }
    const auto order = orderByDistance(distance);
    const int at = std::clamp(static_cast<int>(x * kMelodies * m_editRandom.unipolarRandom()), 0, kMelodies - 1);
    return order[static_cast<std::size_t>(at)];
}

MonoPianoRoll::Phrase MonoPianoRoll::inventPhrase(const Phrase& model, int rhythm, int melody) noexcept
{
    Phrase out;
    out.count = 0;
    out.loopStart = 0.0f;
    out.loopEnd = 4.0f;
    int vote = 0;
    for (int i = 0; i < std::clamp(model.count, 0, kMaxEvents); ++i)
        vote += std::fmod(model.events[static_cast<std::size_t>(i)].position, 0.125f) > 0.0f ? 1 : -1;
    const int t = std::clamp(rhythm, 0, kRhythms - 1);
    const int m = std::clamp(melody, 0, kMelodies - 1);
    const auto third = [](float x) { return std::floor((x + 0.16667f) / 0.33333334f) * 0.33333334f; };
    for (int i = 0; i < rhythmEntries(t); ++i) {
        PhraseEvent ev = templateEvent();
        ev.position = vote > 0 ? third(kRhythm[t][i].position) : kRhythm[t][i].position;
        ev.length = vote > 0 ? third(kRhythm[t][i].length) : kRhythm[t][i].length;
        const int step = std::clamp(static_cast<int>(std::fmod(ev.position, 4.0f) * 4.0f), 0, 15);
        ev.note = kMelody[m][step];
        out.events[static_cast<std::size_t>(out.count++)] = ev;
    }
    return out;
}

MonoPianoRoll::Phrase MonoPianoRoll::mergePhrases(const Phrase& a, const Phrase& b, float x) noexcept
{
    Phrase out;
    out.count = 0;
    out.loopStart = 0.0f;
    out.loopEnd = 4.0f;
    const int countA = std::clamp(a.count, 0, kMaxEvents);
    const int countB = std::clamp(b.count, 0, kMaxEvents);
    const float g = grid();
    for (int s = 0; s < countA; ++s) {
        PhraseEvent taken = a.events[static_cast<std::size_t>(s)];
        if (countB > 0 && x > m_editRandom.unipolarRandom()) {
            taken = b.events[static_cast<std::size_t>(s % countB)];
            if (s >= countB)
                taken.position += 4.0f;
        }
        out.events[static_cast<std::size_t>(out.count)] = taken;
        int index = out.count++;
        index = sortPhrase(out, index);
        (void)makePhraseMonophon(out, index, g);
    }
    for (int i = 0; i < out.count; ++i)
        i = makePhraseMonophon(out, i, g);
    return out;
}

void MonoPianoRoll::correctRootAndOctave(const Phrase& model, Phrase& phrase) noexcept
{
    int modelRoot = 0;
    int modelLowest = 127;
    rootAndLowest(model, modelRoot, modelLowest);
    bool major = m_editRandom.unipolarRandom() > 0.7f;
    for (int i = 0; i < std::clamp(model.count, 0, kMaxEvents); ++i) {
        const int note = model.events[static_cast<std::size_t>(i)].note;
        if (note < modelRoot)
            continue;
        const int interval = (note - modelRoot) % 12;
        if (interval == 3 || interval == 8)
            major = false;
        else if (interval == 4 || interval == 9)
            major = true;
    }
    const int count = std::clamp(phrase.count, 0, kMaxEvents);
    if (major) {
        for (int i = 0; i < count; ++i) {
            PhraseEvent& ev = phrase.events[static_cast<std::size_t>(i)];
            if (pitchClass(ev.note) == 3 || pitchClass(ev.note) == 8)
                ++ev.note;
        }
    }
    int phraseRoot = 0;
    int phraseLowest = 127;
    rootAndLowest(phrase, phraseRoot, phraseLowest);
    const int d = modelLowest - phraseLowest;
    const int shift = (modelRoot - phraseRoot) + d - (d % 12);
    for (int i = 0; i < count; ++i) {
        PhraseEvent& ev = phrase.events[static_cast<std::size_t>(i)];
        ev.note += shift;
        if (ev.note < 0)
            ev.note += 12;
    }
}

void MonoPianoRoll::repeatPhrasePartTo4Bars(Phrase& phrase, float x) noexcept
{
    int kept = 0;
    for (int i = 0; i < std::clamp(phrase.count, 0, kMaxEvents); ++i) {
        if (phrase.events[static_cast<std::size_t>(i)].position < x)
            phrase.events[static_cast<std::size_t>(kept++)] = phrase.events[static_cast<std::size_t>(i)];
    }
    phrase.count = kept;
    const float g = grid();
    for (int i = 0; i < kept && phrase.count < kMaxEvents; ++i) {
        PhraseEvent copy = phrase.events[static_cast<std::size_t>(i)];
        copy.position += x;
        phrase.events[static_cast<std::size_t>(phrase.count)] = copy;
        int index = phrase.count++;
        index = sortPhrase(phrase, index);
        (void)makePhraseMonophon(phrase, index, g);
    }
}

void MonoPianoRoll::randomizePhrase(Phrase& phrase)
{
    const float depth = m_generatorDepth.load(std::memory_order_relaxed);
    const auto rand = [this] { return m_editRandom.unipolarRandom(); };
    const Phrase a = inventPhrase(phrase, getCloseRhythmTemplate(phrase, rand() * depth),
        getCloseMeloTemplate(phrase, 0.5f + 0.5f * depth * rand()));
    const Phrase b = inventPhrase(
        phrase, getCloseRhythmTemplate(phrase, rand() * depth), getCloseMeloTemplate(phrase, rand() * depth));
    Phrase q = mergePhrases(a, b, rand() * depth);
    correctRootAndOctave(phrase, q);
    const float u = rand();
    if (u > 0.8f)
        repeatPhrasePartTo4Bars(q, 1.0f);
    if (u > 0.6f)
        repeatPhrasePartTo4Bars(q, 2.0f);
    repeatPhrasePartTo4Bars(q, 4.0f);
    repeatPhrasePartTo4Bars(q, 8.0f);
    Phrase r = mergePhrases(phrase, q, depth + (1.0f - depth) * rand());
    r.loopStart = phrase.loopStart;
    r.loopEnd = phrase.loopEnd;
    int kept = 0;
    for (int i = 0; i < r.count; ++i) {
        if (r.events[static_cast<std::size_t>(i)].position < r.loopEnd)
            r.events[static_cast<std::size_t>(kept++)] = r.events[static_cast<std::size_t>(i)];
    }
    r.count = kept;
    phrase = r;
}

void MonoPianoRoll::randomize(Phrase& phrase)
{
    if (m_switchReorder.load(std::memory_order_relaxed))
        randomizePhrase(phrase);
    const float r = m_paramScatter.load(std::memory_order_relaxed);
    const bool level = m_switchLevel.load(std::memory_order_relaxed);
    const bool filter = m_switchFilter.load(std::memory_order_relaxed);
    const bool decay = m_switchDecay.load(std::memory_order_relaxed);
    const bool pan = m_switchPan.load(std::memory_order_relaxed);
    const bool glide = m_switchGlide.load(std::memory_order_relaxed);
    for (int i = 0; i < std::clamp(phrase.count, 0, kMaxEvents); ++i) {
        PhraseEvent& ev = phrase.events[static_cast<std::size_t>(i)];
        if (level)
            ev.velocity = scatter(ev.velocity, m_editRandom.bipolarRandom(), r);
        if (filter)
            ev.filter = scatter(ev.filter, m_editRandom.bipolarRandom(), r);
        if (decay)
            ev.decay = scatter(ev.decay, m_editRandom.bipolarRandom(), r);
        if (pan)
            ev.pan = 2.0f * scatter((ev.pan + 1.0f) / 2.0f, m_editRandom.bipolarRandom(), r) - 1.0f;
        if (glide) {
            const float b = m_editRandom.bipolarRandom();
            ev.flags = b > 1.0f - r ? (ev.flags | kGlide) : (ev.flags & ~kGlide);
        }
    }
}

void MonoPianoRoll::generate()
{
    const int e = editPhrase();
    Phrase& ph = m_phrases[clampPhrase(e)];
    ++m_undoAction;
    addInitUndoStepIfNeeded(e);
    if (!m_browseStarted) {
        m_browser->init(&ph);
        m_browser->addNewState(&ph);
        m_browseStarted = true;
    }
    // Every variation starts from the phrase as it was before the first one.
    if (!m_browser->getInitialState(&ph))
        return;
    sanitise(ph);
    randomize(ph);
    sanitise(ph);
    addUndoStep(e);
    m_browser->addNewState(&ph);
    touch(e, true);
}

void MonoPianoRoll::browse(bool forward)
{
    const int e = editPhrase();
    Phrase state;
    const bool moved = forward ? m_browser->browseForward(&state) : m_browser->browseBack(&state);
    if (!moved)
        return;
    sanitise(state);
    m_phrases[clampPhrase(e)] = state;
    touch(e, true);
}
