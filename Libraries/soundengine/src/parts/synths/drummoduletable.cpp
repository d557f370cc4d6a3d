// The drum module's parameter table: five globals, 81 rows a pad (43 pad
// rows, 19 a layer), 15 data entries a pad and three trailing entries.
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/framework/qkparametertype.h"

#include <cstdio>
#include <deque>
#include <string>

namespace
{

struct DrumTypes {
    qkParameterTypeNote baseKey { 0, 127, "%s%d" };
    qkParameterTypeOff123 padSolo { 16, "Off" };
    qkParameterTypeInt poly { 1, 8 };
    qkParameterTypeString group { "Off|A|B|C|D", -1 };
    qkParameterTypeBiSquared pitch { 24.0f, "semi", "%+.2f" };
    qkParameterTypeBiSquared globalPitch { 24.0f, "semi", "%+.2f" };
    qkParameterTypeExp cutoff { 20.0f, 40000.0f, "", "Hz" };
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeBiPercent biPercent { "%+.0f" };
    qkParameterTypeOnOff onOff;
    qkParameterTypedB level { 12.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    qkParameterTypedB send { 0.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    ZqEnvelopeTime hold { 32.0f };
    qkParameterTypeFloat plain { 0.0f, 1.0f, " ", "" };
    qkParameterTypeExp release { 0.001f, 32.0f, "", "s" };
    qkParameterTypeString filterMode { "LP|BP|HP|EQ", -1 };
    qkParameterTypePan pan { 100, "LCR" };
    qkParameterTypeString output { "Track|1|2|3|4|5|6|7|8", -1 };
    qkParameterTypeString fxType { "None|EQ|Para EQ|Filter|Limiter|Comp|Gate|Autopan|Phaser|Clip|Tube|Crush|Ring Mod",
        -1 };
};

class TableBuilder
{
public:
    explicit TableBuilder(std::deque<std::string>& texts)
        : m_texts(texts)
    {
    }

    void add(const std::string& name, const std::string& display, float value, const qkParameterType* type,
        std::int32_t kind = 0)
    {
        qkParameterInfo info;
        info.index = static_cast<std::int32_t>(m_table.size());
        info.name = keep(name);
        info.displayName = display.empty() ? nullptr : keep(display);
        info.defaultValue = value;
        info.type = type;
        info.kind = kind;
        m_table.push_back(info);
    }

    std::vector<qkParameterInfo> take() { return std::move(m_table); }

private:
    const char* keep(const std::string& text)
    {
        m_texts.push_back(text);
        return m_texts.back().c_str();
    }

    std::deque<std::string>& m_texts; // stable addresses for the names
    std::vector<qkParameterInfo> m_table;
};

std::string format(const char* pattern, int pad, char layer = 'A')
{
    char buffer[96];
    if (std::string(pattern).find("%c") != std::string::npos)
        std::snprintf(buffer, sizeof buffer, pattern, pad, layer);
    else if (std::string(pattern).find("%d") != std::string::npos)
        std::snprintf(buffer, sizeof buffer, pattern, pad);
    else
        std::snprintf(buffer, sizeof buffer, "%s", pattern);
    return buffer;
}

std::vector<qkParameterInfo> buildTable()
{
    static const DrumTypes t;
    static std::deque<std::string> texts;
    TableBuilder b(texts);
    constexpr auto kText = static_cast<std::int32_t>(qkFourCC("text"));
    b.add("BaseKey", "Base Key", 0.378f, &t.baseKey);
    b.add("PadSolo", "Pad Solo", 0.0f, &t.padSolo);
    b.add("Pitch", "Pitch", 0.5f, &t.globalPitch);
    b.add("Cutoff", "Cutoff", 1.0f, &t.percent);
    b.add("Decay", "Decay", 1.0f, &t.percent);

    struct PadRow {
        const char* suffix;
        const char* display;
        float value;
        const qkParameterType* type;
    };
    const PadRow fxRows[] = {
        { "On", "Pad %d FX%d", 1.0f, &t.onOff },
        { "Alg", "Pad %d FX%d Type", 0.0f, &t.fxType },
    };
    const PadRow padHead[] = {
        { "Poly", "Pad %d Poly", 0.0f, &t.poly },
        { "Group", "Pad %d Group", 0.0f, &t.group },
        { "Mute", "Pad %d Mute", 0.0f, &t.onOff },
        { "Solo", "Pad %d Solo", 0.0f, &t.onOff },
        { "Pitch", "Pad %d Pitch", 0.5f, &t.pitch },
        { "Cutoff", "Pad %d Cutoff", 1.0f, &t.cutoff },
        { "Reso", "Pad %d Reso", 0.2f, &t.percent },
        { "Hold", "Pad %d Hold", 0.0f, &t.hold },
        { "Decay", "Pad %d Release", 1.0f, &t.release },
        { "EnvRateVel", "Pad %d Hold/Rel Vel", 0.5f, &t.biPercent },
    };
    const PadRow padTail[] = {
        { "Level", "Pad %d Level", 0.501187f, &t.level },
        { "Pan", "Pad %d Pan", 0.5f, &t.pan },
        { "Output", "Pad %d Output", 0.0f, &t.output },
        { "Send1", "Pad %d FX Send 1", 0.0f, &t.send },
        { "Send2", "Pad %d FX Send 2", 0.0f, &t.send },
        { "Length", "Length", 1.0f, &t.percent },
        { "Dummy2", "Dummy 2", 0.0f, &t.plain },
        { "Dummy3", "Dummy 3", 0.5f, &t.plain },
        { "Dummy4", "Dummy 4", 0.5f, &t.plain },
    };
    const PadRow layerRows[] = {
        { "Start", "Pad %d %c Start", 0.0f, &t.percent },
        { "StartVel", "Pad %d %c Vel Start", 0.0f, &t.percent },
        { "StartRnd", "Pad %d %c Random Start", 0.0f, &t.onOff },
        { "End", "Pad %d %c End", 1.0f, &t.percent },
        { "Reverse", "Pad %d %c Reverse", 0.0f, &t.onOff },
        { "Pitch", "Pad %d %c Pitch", 0.5f, &t.pitch },
        { "PitchEnvDepth", "Pad %d %c Pitch Env", 1.0f, &t.biPercent },
        { "PitchEnvVel", "Pad %d %c Pitch Env Vel", 0.0f, &t.percent },
        { "Cutoff", "Pad %d %c Cutoff", 0.5f, &t.biPercent },
        { "FiltEnvDepth", "Pad %d %c Filter Env", 1.0f, &t.biPercent },
        { "FiltEnvVel", "Pad %d %c Filter Env Vel", 0.0f, &t.percent },
        { "FilterOn", "Pad %d %c Filter", 1.0f, &t.onOff },
        { "FilterMode", "Pad %d %c Filter Mode", 0.0f, &t.filterMode },
        { "Level", "Pad %d %c Level", 0.71f, &t.level },
        { "LevelVel", "Pad %d %c Vel Sens", 0.95f, &t.biPercent },
        { "Dummy1", "Dummy 1", 0.0f, &t.plain },
        { "Dummy2", "Dummy 2", 0.0f, &t.plain },
        { "Pan", "Pad %d %c Pan", 0.5f, &t.biPercent },
        { "Dummy4", "Dummy 4", 0.5f, &t.plain },
    };

    for (int p = 0; p < DrumModule::kPads; ++p) {
        const std::string letter(1, static_cast<char>('A' + p));
        const int number = p + 1;
        for (const PadRow& row : padHead)
            b.add(letter + "_" + row.suffix, format(row.display, number), row.value, row.type);
        for (int slot = 1; slot <= 3; ++slot) {
            char display[64];
            for (const PadRow& row : fxRows) {
                std::snprintf(display, sizeof display, row.display, number, slot);
                b.add(letter + "_FX" + std::to_string(slot) + row.suffix, display, row.value, row.type);
            }
            // The effect parameters' display names follow the slot's type (filled in per instance).
            for (int k = 1; k <= 6; ++k)
                b.add(letter + "_FX" + std::to_string(slot) + "p" + std::to_string(k), "", 0.5f, &t.plain);
        }
        for (const PadRow& row : padTail)
            b.add(letter + "_" + row.suffix, format(row.display, number), row.value, row.type);
        for (int layer = 1; layer <= 2; ++layer) {
            const char layerLetter = layer == 1 ? 'A' : 'B';
            for (const PadRow& row : layerRows)
                b.add(letter + std::to_string(layer) + "_" + row.suffix, format(row.display, number, layerLetter),
                    row.value, row.type);
        }
    }
    const struct {
        const char* suffix;
        bool text;
    } dataRows[] = { { "WaveInfo", true }, { "Wave", true }, { "View", false }, { "Name", true },
        { "PitchCurve", false }, { "FiltCurve", false }, { "AmpCurve", false } };
    for (int p = 0; p < DrumModule::kPads; ++p) {
        const std::string letter(1, static_cast<char>('A' + p));
        for (int layer = 1; layer <= 2; ++layer) {
            for (const auto& row : dataRows)
                b.add(letter + std::to_string(layer) + "_" + row.suffix, "", 0.0f, nullptr, row.text ? kText : 0);
        }
        b.add(letter + "_LastPreset", "", 0.0f, nullptr, kText);
    }
    b.add("DeGlitch", "De-Glitch Startpoint", 0.0f, &t.onOff);
    b.add("LengthOn", "Enable per-pad Length", 0.0f, &t.onOff);
    b.add("MAKE_KIT_FROM_LOOP", "", 0.0f, nullptr, kText);
    return b.take();
}

} // namespace

const std::vector<qkParameterInfo>& DrumModule::parameterTable()
{
    // Built once; the names' storage lives as long as the program.
    static const std::vector<qkParameterInfo> table = buildTable();
    return table;
}

int DrumModule::padIndex(long& index) noexcept
{
    if (index < 6 || index > 1540)
        return 0;
    if (index <= 1300) {
        const int pad = static_cast<int>((index - 5) / kPadRows);
        index -= static_cast<long>(kPadRows) * pad;
        return pad;
    }
    const int pad = static_cast<int>((index - kFirstDataEntry) / kPadDataEntries);
    index -= static_cast<long>(kPadDataEntries) * pad;
    return pad;
}
