#pragma once
// The master groove part: keeps its patch's groove template, sixteen timing
// offsets in beats (one per sixteenth of a bar, each within a third of a
// beat), from presets, an editor's drawing, an imported groove file or patch
// XML, scales it by a depth (which can turn it round) and tells its observer
// and its container ('nwgr') whenever the scaled offsets change, so the
// sequencer parts that follow a groove fetch it again. It moves no notes and
// renders no audio.
//
// Threads. setParameter and setData come from the control side; nothing runs
// on the audio thread but render, which only adjusts the flags word.

#include "soundengine/framework/zqpart.h"

#include <array>
#include <string>

class TarkelMasterGroove : public ZqPart
{
public:
    enum Parameter : int {
        kAccentDepth = 0,
        kGrooveDepth,
        kDummy1,
        kDummy2,
        kAccentPatt,
        kGroovePatt,
        kAccentName,
        kGrooveName,
        kParameters, // 8, of which 2 are public
    };
    static constexpr long kRawData = 9;
    static constexpr long kScaledData = 10;
    static constexpr long kImportData = 11;
    static constexpr long kPresetData = 12;
    static constexpr long kSixteenthData = 13;
    static constexpr long kEditData = 14;
    static constexpr long kNewGrooveRequest = qkFourCC("nwgr");
    static constexpr long kUpdateCode = qkFourCC("updt");
    static constexpr int kEntries = 16;
    static constexpr int kPresets = 5;
    static constexpr float kLimit = 0.33333334f;
    // The largest groove file image the import reads (255 events of the record).
    static constexpr long kMaxImportBytes = 86 + 255 + 255 * 43;

    enum EditKind : int { kSetEntry = 0, kDrag = 1 };
    enum EditFlag : int { kAllEntries = 1, kFine = 2, kResetToZero = 4 };

    using Template = std::array<float, kEntries>;

    static const qkParameterInfo* PI();
    static const char* presetName(int index) noexcept;

    TarkelMasterGroove(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~TarkelMasterGroove() override;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    using ZqPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    void setParameter(long index, float value) override;

    // A groove file image; false when it decodes to nothing (the template stays).
    bool importDVGroove(const void* data, long size);
    void makeGrooveValid(int protectedEntry) noexcept;
    bool groovePattSeemsCorrupted() const noexcept;
    void mouseEdit(int kind, int index, int flags, float value, float ignored) noexcept;

    const Template& raw() const noexcept { return m_raw; }
    const Template& scaled() const noexcept { return m_scaled; }
    const std::string& grooveName() const noexcept { return m_grooveName; }

private:
    void applyDepth();
    void notifyUpdate();

    Template m_raw {};
    Template m_dragBaseline {};
    Template m_scaled {};
    Template m_export {};
    std::string m_grooveName = "1/16 Swing";
    std::string m_accentName;
    bool m_modified = false;
    float m_depth = 0.5f;
    std::int32_t m_sixteenth = 0;
};
