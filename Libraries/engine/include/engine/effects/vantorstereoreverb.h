#pragma once
// The stereo reverb deck effect: input width matrix, early reflections and
// predelay, the late reverb, early/tail balance, a high cut, output width
// matrix and the dry/wet mix around the sound engine's two reverb cores.
//
// VantorStereoReverb is the node (type "Reverb", not synced);
// VantorStereoReverbAlgo renders one deck. Its memory (cores and block
// buffers) is allocated when it is built, on the control side, for pieces
// of at most 1024 frames; reset, resetState and render allocate nothing, and
// a longer block is rendered piece by piece.

#include "engine/effects/vantoreffect.h"

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/reverbcores.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>

class VantorStereoReverbAlgo : public ZqEffect
{
public:
    enum Parameter : int {
        kPreDelay = 0,
        kERGain,
        kRoomSize,
        kRTimeMain,
        kRTimeHigh,
        kRTFreqHigh,
        kHighCut,
        kMix,
        kInWidth,
        kERType,
        kERSpread,
        kReverbDelay,
        kDensity,
        kAmbience,
        kRTimeLow,
        kRTFreqLow,
        kOutWidth,
        kParameters, // 17
    };
    static constexpr int kMaxBlock = 1024;
    static constexpr long kShortenTailId = 0x5A717A7A; // 'Zqzz'
    static constexpr long kFullyWetId = 0x44564343; // 'DVCC'

    // A width matrix: left to left, left to right, right to left, right to right.
    using Matrix = std::array<float, 4>;

    VantorStereoReverbAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorStereoReverbAlgo() override;

    // The crossfade curve 1 − 1.35 x² + 0.35 x³.
    static float g(float x) noexcept;
    static Matrix widthMatrix(float w) noexcept;

    void setParameter(long index, float value) override;
    // The Mix descriptor is this algorithm's own (its default changes with 'DVCC').
    const qkParameterInfo* getParameterInfo(long index) override;
    bool setData(long id, const void* data, long length) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void resetDezip() noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    void setIWgains(float w) noexcept;
    void setOWgains(float w) noexcept;
    Matrix inputMatrix() const noexcept;
    Matrix outputMatrix() const noexcept;
    float dryTarget() const noexcept { return m_dry.target.load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_wet.target.load(std::memory_order_relaxed); }
    float highCutCoefficient() const noexcept { return m_highCutK.load(std::memory_order_relaxed); }
    int preparedFrames() const noexcept { return m_maxFrames; }
    ReverbERdelayW2& earlyReflections() noexcept { return m_er; }
    ReverbAlgoW2eco& lateReverb() noexcept { return m_late; }

private:
    struct Gain {
        std::atomic<float> target { 0.0f };
        float current = 0.0f;
        float step = 0.0f;
        // The per-frame step of this block (0 once settled).
        void begin(float dezip) noexcept;
        void jump() noexcept { current = target.load(std::memory_order_relaxed); }
    };

    void apply(long index, float value) noexcept;
    // Steps 4-7 of render for at most the prepared number of frames.
    void renderChunk(const float* inL, const float* inR, float* outL, float* outR, long frames) noexcept;
    static void store(std::array<std::atomic<float>, 4>& into, const Matrix& m) noexcept;
    static Matrix load(const std::array<std::atomic<float>, 4>& from) noexcept;

    ReverbERdelayW2 m_er;
    ReverbAlgoW2eco m_late;
    FloatBuffer m_revL;
    FloatBuffer m_revR;
    FloatBuffer m_erL;
    FloatBuffer m_erR;
    int m_maxFrames = 0;
    qkParameterInfo m_mixInfo;

    std::atomic<float> m_highCutK { 0.0f };
    std::atomic<float> m_highCutGain { 0.5f };
    std::array<float, 2> m_previousIn {};
    std::array<float, 2> m_previousOut {};
    Gain m_dry;
    Gain m_wet;
    Gain m_early;
    Gain m_tail;
    std::array<std::atomic<float>, 4> m_inputMatrix {};
    std::array<std::atomic<float>, 4> m_outputMatrix {};
};

class VantorStereoReverb : public VantorEffect
{
public:
    static constexpr const char* kTypeName = "Reverb";

    VantorStereoReverb(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced);
    static ulvo::refptr<VantorEffect> create(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);

    void init() override;
    void setupStandardSmartControls() override;

    VantorStereoReverbAlgo* algo(unsigned int deck) const;
};
