#pragma once
// The stereo parametric equaliser part: an output gain, a low cut and a high
// cut (6 to 24 dB per octave), a low and a high band that are each a shelf
// or a bell, and two bell mid bands. Setting changes fade the affected
// section's coefficients over about 20 ms. The part computes its magnitude
// response for the display from its own settings (id 27) or from a display
// copy that follows the patch's stored values (id 28).
//
// Threads. setParameter, setData and getData come from the control side:
// the sections take their designs as atomic targets and render crossfades
// to them at block ends; the display curve comes from a second set of
// designs that setParameter publishes whole (two sets, an atomic index). The display copy is made on the control side,
// published through an atomic pointer and owned by the part. render
// allocates, locks and logs nothing.

#include "soundengine/dsp/eq/equalizer.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class ParametricEQ : public ZqEffect
{
public:
    enum Parameter : int {
        kLowCutFreq = 0,
        kLowCutType,
        kLowCutIn,
        kLowFreq,
        kLowGain,
        kLowQ,
        kLowType,
        kLowIn,
        kLowMidFreq,
        kLowMidGain,
        kLowMidQ,
        kLowMidIn,
        kHighMidFreq,
        kHighMidGain,
        kHighMidQ,
        kHighMidIn,
        kHighFreq,
        kHighGain,
        kHighQ,
        kHighType,
        kHighIn,
        kHighCutFreq,
        kHighCutType,
        kHighCutIn,
        kGain,
        kParameters, // 25
    };
    static constexpr long kResolutionId = 26;
    static constexpr long kCurveId = 27;
    static constexpr long kCopyCurveId = 28;
    static constexpr int kMaxResolution = 512;
    static constexpr int kSections = 8;
    static constexpr float OutGain_dB_RANGE = 20.0f;
    static constexpr float Shelv_dB_RANGE = 12.0f;
    static constexpr float Peak_dB_RANGE = 18.0f;

    ParametricEQ(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~ParametricEQ() override;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    // The response in dB of the enabled sections at steps + 1 frequencies
    // from lowHz to highHz on a log scale (steps is taken as 10..511).
    void calcDisplayData(float* values, float lowHz, float highHz, long steps) const noexcept;

    const EqualizerFilter& section(int i) const noexcept { return m_sections[static_cast<std::size_t>(i)]; }
    const EqualizerGain& gainStage() const noexcept { return m_gain; }
    int resolution() const noexcept { return m_resolution.load(std::memory_order_relaxed); }
    // Whether every stage has finished its fade and has no change waiting.
    bool settled() const noexcept;

protected:
    // A part that runs the same sections over `channels` (2 to 5) buffers.
    ParametricEQ(int channels, qkDSP_Parent* parent, qkStreamInfo* info);
    // Copies the inputs to the outputs (frames offset ..) and runs the gain
    // stage and the eight sections over them in place.
    void process(float** in, float** out, long frames, long offset) noexcept;

private:
    using Sections = std::array<EqualizerFilter, 8>;

    void derive(long index) noexcept;
    void designCut(bool low, Sections& sections) noexcept;
    void designBand(int section, Sections& sections) noexcept;
    // Designs the spare display set from the stored values and publishes it.
    void publishDisplayDesigns() noexcept;
    float units(long index) const noexcept;
    void feedCopy(long index, float value);
    ParametricEQ* makeCopy();

    EqualizerGain m_gain;
    Sections m_sections;
    // The designs the display curve is computed from: two sets, the one
    // published whole by setParameter named by the atomic index.
    std::array<Sections, 2> m_displaySections;
    std::atomic<int> m_displayIndex { 0 };
    // The switchable entries 4, 5, 17 and 18 (shelf or bell types).
    std::array<qkParameterInfo, 2> m_lowGainEntry, m_lowQEntry, m_highGainEntry, m_highQEntry;
    std::atomic<int> m_resolution { kMaxResolution };
    std::int32_t m_resolutionAnswer = kMaxResolution;
    std::array<float, kMaxResolution> m_display {};
    std::unique_ptr<ParametricEQ> m_copyOwner;
    std::atomic<ParametricEQ*> m_copy { nullptr };
    int m_channels = 2;
};
