#pragma once
// The loop-editing parts at 44.1 kHz without a patch: generated mono loops,
// a stretcher rig that renders both channels, and a Goertzel measure.
#include "monowav.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/stretcher.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace loopedit
{

constexpr int kRate = 44100;
constexpr long kBlock = 256;

// A mono 16-bit loop: a `hz` tone with a click on each beat at 120 BPM.
inline std::string writeToneLoop(const QTemporaryDir& dir, int beats, double hz = 220.0, const char* name = "loop.wav")
{
    const int beat = kRate / 2;
    const int frames = beats * beat;
    std::vector<std::int16_t> data(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const int inBeat = i % beat;
        double v = 0.3 * std::sin(2.0 * M_PI * hz * i / kRate);
        if (inBeat < 2000)
            v += 0.5 * std::exp(-inBeat / 300.0) * std::sin(2.0 * M_PI * 1000.0 * inBeat / kRate);
        data[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v * 32767.0);
    }
    return loopplayers::writeMonoWav(dir, name, kRate, data);
}

// The amplitude of the `hz` component of x[from, to).
inline double goertzel(const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    const double w = 2.0 * M_PI * hz / kRate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

struct StretchRig {
    explicit StretchRig(double tempo = 120.0)
    {
        stream.setTempo(tempo);
        part = std::make_unique<Stretcher>(nullptr, &stream, &manager, &content);
    }
    bool load(const std::string& path)
    {
        return part->setData(Stretcher::kContent, path.c_str(), static_cast<long>(path.size()) + 1);
    }
    void setMode(int mode) { part->setParameter(Stretcher::kMode, static_cast<float>(mode) / 4.0f); }
    // Renders `frames`, adding both channels to `left` and `right`.
    void render(
        long frames, std::vector<float>* left = nullptr, std::vector<float>* right = nullptr, long block = kBlock)
    {
        // Buffers made before the first block, so a render under a RealtimeScope allocates nothing here.
        if (l.size() < static_cast<std::size_t>(block)) {
            l.resize(static_cast<std::size_t>(block));
            r.resize(static_cast<std::size_t>(block));
        }
        float* buffers[2] = { l.data(), r.data() };
        for (long done = 0; done < frames; done += block) {
            const long n = std::min(block, frames - done);
            std::fill(l.begin(), l.begin() + n, 0.0f);
            std::fill(r.begin(), r.begin() + n, 0.0f);
            long flags = 0;
            part->render(buffers, buffers, n, flags, 0);
            if (left)
                left->insert(left->end(), l.begin(), l.begin() + n);
            if (right)
                right->insert(right->end(), r.begin(), r.begin() + n);
        }
    }
    long note(int note, int velocity = 100)
    {
        ZqNoteOn record = ZqNoteOn::fromMidi(note, velocity);
        unsigned char bytes[52] = {};
        std::memcpy(bytes, record.bytes(), sizeof record);
        return part->midi(bytes);
    }
    long noteOff(int note)
    {
        const unsigned char off[4] = { 0x80, static_cast<unsigned char>(note), 64, 0 };
        return part->midi(off);
    }
    void allOff()
    {
        const unsigned char off[4] = { 0xB0, 120, 0, 0 };
        part->midi(off);
        render(kBlock * 40);
    }
    Stretcher::Voice* newest() const
    {
        return part->voices() ? ZqVoiceSlot::record<Stretcher::Voice>(part->voices()) : nullptr;
    }

    std::vector<float> l = std::vector<float>(8192), r = std::vector<float>(8192);
    ZqVoiceManager manager;
    ZqContent content;
    qkStreamInfo stream;
    std::unique_ptr<Stretcher> part;
};

} // namespace loopedit
