#pragma once
// The brake: imitates a turntable being stopped. While Brake is on, the
// deck's audio is replayed from a ten-second ring buffer at a speed that
// falls from 1 to 0 over the brake time, then fades out within 1 ms; when
// Brake goes off, the output crossfades back to the live input within 1 ms.
//
// VantorBrake is the node (type "Brake", never synced); VantorBrakeAlgo
// renders one deck. The ring buffers are sized on the control side (when
// built, for rates up to 48 kHz, and by prepare() for the device rate); reset
// and resetState only clear the part the rate uses. A Brake change is handed
// to the rendering thread as a request the next block takes up.

#include "engine/effects/vantoreffect.h"

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class VantorBrakeAlgo : public ZqEffect
{
public:
    enum Parameter : int { kBrake = 0, kSpeed, kParameters };
    enum Mode : int { kPassThrough = 0, kBraking, kResuming };
    static constexpr float kBufferSeconds = 10.0f;
    static constexpr float kPreparedRate = 48000.0f;

    VantorBrakeAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorBrakeAlgo() override;

    // Control side: room for ten seconds at `sampleRate` (never shrinks).
    void prepare(float sampleRate) override;

    void setParameter(long index, float value) override;
    // Brake on or off without storing the parameter.
    void brakeStateChanged(bool on) noexcept;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    void fillBuffer(const float* left, const float* right, long frames) noexcept;
    static void processInactive(const float* inL, const float* inR, float* outL, float* outR, long frames) noexcept;
    void processBraking(float* outL, float* outR, long frames) noexcept;
    void processResuming(const float* inL, const float* inR, float* outL, float* outR, long frames) noexcept;

    int mode() const noexcept { return m_mode; }
    float brakeTime() const noexcept { return m_brakeTime.load(std::memory_order_relaxed); }
    int bufferLength() const noexcept { return m_length; }
    std::size_t capacity() const noexcept { return m_left.count(); }

private:
    void takeRequest() noexcept;
    void brakingStep(float& left, float& right) noexcept;

    FloatBuffer m_left;
    FloatBuffer m_right;
    int m_length = 0;

    std::atomic<bool> m_braking { false };
    std::atomic<std::uint32_t> m_requests { 0 };
    std::atomic<float> m_brakeTime { 1.0f };

    // Rendering thread only.
    std::uint32_t m_requestsTaken = 0;
    int m_mode = kPassThrough;
    int m_write = 0;
    float m_read = 0.0f;
    float m_speed = 1.0f;
    float m_gain = 1.0f;
    float m_speedStep = 0.0f;
    float m_gainStep = 0.0f;
    float m_fade = 0.0f;
    float m_fadeStep = 0.0f;
};

class VantorBrake : public VantorEffect
{
public:
    static constexpr const char* kTypeName = "Brake";

    VantorBrake(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);
    static ulvo::refptr<VantorEffect> create(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);

    void init() override;
    void setupStandardSmartControls() override;

    VantorBrakeAlgo* algo(unsigned int deck) const;
};
