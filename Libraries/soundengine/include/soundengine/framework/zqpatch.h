#pragma once
// A patch: the flat list of parts its text describes, in text order, with
// the patch-level parameters (0 is "Mute") and each part's mute and solo.
//
// Patch texts come from files as well as from the program, so reading one is
// bounded: at most kMaxTextSize bytes, kMaxParts parts and kMaxDepth levels
// of elements; a text that does not fit, names an unknown part type or gives
// a part more children than follow it is refused with a warning.
//
// Parameters, mute and solo are atomics: the control side sets them while
// the audio thread reads them.

#include "soundengine/qkdsp.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class ZqPartFactory;

class ZqPatch
{
public:
    static constexpr long kMaxTextSize = 1 << 20;
    static constexpr int kMaxParts = 256;
    static constexpr int kMaxDepth = 16;
    static constexpr int kNumParameters = 128;
    static constexpr int kMuteParameter = 0;
    // Part parameter ids of setPartParameter.
    static constexpr long kPartMute = qkFourCC("mute");
    static constexpr long kPartSolo = qkFourCC("solo");

    struct Part {
        std::string id;
        std::string type;
        int children = 0; // how many of the following parts belong to this one
        std::unique_ptr<qkDSP> object; // null for a type without an object yet
        std::atomic<bool> mute { false };
        std::atomic<bool> solo { false };
    };

    // Reads `length` bytes of `text` (a trailing NUL byte is allowed); null
    // (after a warning) when the text cannot be read.
    static std::unique_ptr<ZqPatch> fromText(const char* text, long length, const ZqPartFactory& factory);

    ~ZqPatch();
    ZqPatch(const ZqPatch&) = delete;
    ZqPatch& operator=(const ZqPatch&) = delete;

    int numParts() const { return static_cast<int>(m_parts.size()); }
    // The object of part `index`; null out of range or for a part without one.
    qkDSP* getPartPointer(int index) const;
    // Part `index`, or null.
    const Part* part(int index) const;

    float levelTrim() const { return m_levelTrim; }

    // Out of range and values that are not finite are ignored.
    void setParameter(int index, float value);
    float getParameter(int index) const;
    // 'mute' and 'solo' of part `part`; other ids and parts out of range are ignored.
    void setPartParameter(int part, long id, float value);

    // Audio thread: renders every part's object. Allocates, locks and logs nothing.
    void render(int frames) noexcept;
    // Idle thread: every part's object's idle step.
    void idle();

private:
    ZqPatch() = default;

    std::vector<std::unique_ptr<Part>> m_parts;
    float m_levelTrim = 1.0f;
    std::array<std::atomic<float>, kNumParameters> m_parameters {};
};
