#pragma once
// The audio buses of one engine instance: the host's channels as seen in one
// block, four send buses, 32 output buses and three kinds of temporary
// buffers. Every bus has eight slots in the engine's channel order (L R Ls Rs
// C LFE Lc Rc); preRender points the output slots at host channels and
// postRender folds C and LFE into L and R where the host has no room for them.
//
// Threads. reset on the control side while the instance does not render;
// outputChannelConnected and masterInsertsExist(bool) on any thread (atomic,
// taken at the next preRender); everything else inside the instance's render.
// Nothing after reset allocates, locks or logs.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqsurround.h"

#include <array>
#include <atomic>

class ZqStreamManager : public ZqSurround
{
public:
    static constexpr int kSlots = 8;
    static constexpr int kSends = 4;
    static constexpr int kOutputBuses = 32;
    static constexpr float C_MIXDOWN_COEFF = 0.70710671f;
    static constexpr float LFE_MIXDOWN_COEFF = 0.1f;
    enum Slot { L = 0, R, Ls, Rs, C, LFE, Lc, Rc };
    enum TempBufferType { PatchMix = 0, PartInput = 1, MasterInsertInput = 2 };
    using Slots = float* [kSlots];

    ZqStreamManager();
    ~ZqStreamManager() override;

    // The program's own instance adapter: a surround layout uses host outputs 0..5 as L R Ls Rs C LFE.
    void setVantorStreamManaging() noexcept { m_programManaged = true; }
    // False (after a warning, nothing changed) when `channelCount` or
    // `secondChannelCount` is outside 0..8 or `maxFrames` is not positive.
    [[nodiscard]] bool reset(int maxFrames, int channelCount, int secondChannelCount);
    // The frames every bus and working buffer holds (0 before a reset).
    int maxFrames() const noexcept { return m_maxFrames; }
    // Host outputs past the main ones, in pairs, connect aux buses. False
    // (after a warning) for a channel beyond the host's outputs as last reset
    // with `hostOutputs`, or beyond the 31 aux buses.
    [[nodiscard]] bool outputChannelConnected(int hostChannel, bool on);
    // How many host output channels the host gives (main and aux); aux
    // connections beyond it are refused. 0 means only the main outputs.
    void setHostOutputCount(int count) noexcept { m_hostOutputs = count; }

    void preRender(float** inputs, float** outputs, int frames, int offset) noexcept;
    void postRender(float** inputs, float** outputs, int frames, int offset) noexcept;

    float** getTempBuffers(int kind) noexcept;
    float** getSendBuffers(int send, int numChannels) noexcept;
    float** getOutputBuffers(int bus, int numChannels) noexcept;
    float** getInputBuffers(int& numChannels) noexcept;
    // The host's input channels of the next block without the rest of
    // preRender (offline renderers that drive a patch without an instance).
    void setInputBuffers(float** inputs) noexcept { m_inputs = inputs; }
    int getOutputNumActiveChannels(int bus) const noexcept;
    int getSendNumActiveChannels(int send) const noexcept;
    int getMasterInsertActiveChannels() const noexcept { return m_masterInsertActive; }
    void masterInsertsExist(bool exist) noexcept { m_hasMasterInserts.store(exist, std::memory_order_relaxed); }
    bool masterInsertsExist() const noexcept { return m_hasMasterInserts.load(std::memory_order_relaxed); }

    int mainChannels() const noexcept { return m_mainChannels; }
    bool surround() const noexcept { return m_surround; }

    // Adds slot `from` × `coefficient` into L and R of `bus`, then clears it
    // (frames offset .. offset + frames - 1).
    static void fold(float* const* bus, int from, float coefficient, int frames, int offset) noexcept;

private:
    struct Bus {
        Slots channels {};
        int active = 0;
    };
    struct OwnedBus : Bus {
        std::array<FloatBuffer, kSlots> buffers;
    };
    struct OutputBus : Bus {
        FloatBuffer centre;
        FloatBuffer lfe;
        std::atomic<bool> connected { false };
    };

    void pointStereo(Bus& bus, float* left, float* right) noexcept;
    void foldSurround(OutputBus& bus, int frames, int offset) noexcept;

    int m_channelCount = 2;
    int m_secondChannelCount = 0;
    int m_mainChannels = 2;
    bool m_surround = false;
    bool m_programManaged = false;
    int m_hostOutputs = 0;
    int m_maxFrames = 0;
    float** m_inputs = nullptr;
    float** m_outputs = nullptr;
    Slots m_inputSlots {};
    std::array<OwnedBus, kSends> m_sends;
    std::array<OutputBus, kOutputBuses> m_buses;
    std::array<OwnedBus, 3> m_temp;
    std::atomic<bool> m_hasMasterInserts { false };
    int m_masterInsertActive = 0;
    FloatBuffer m_silence;
    // Lc and Rc of the main bus in the program-managed layout, which has no
    // host channel for them: cleared every block, never heard.
    FloatBuffer m_spareLc;
    FloatBuffer m_spareRc;
};
