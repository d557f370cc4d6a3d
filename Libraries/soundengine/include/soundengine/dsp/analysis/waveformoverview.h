#pragma once
// A coarse min/max picture of a loaded sample (one point per 40 frames) for
// the pad and slice editors. `render` fills one min/max pair per display
// column, from the points when a column spans at least one of them, else
// from the sample's data. The sample keeps it as its 'WfOv' record, which is
// never stored (its serialize answers no bytes): it is rebuilt after a load.

#include "soundengine/dsp/analysis/analysisrecord.h"

#include <cstdint>
#include <vector>

class WaveformOverview
{
public:
    // One point, and one display column.
    struct MinMax {
        std::int16_t minimum = 0;
        std::int16_t maximum = 0;
    };

    // Interleaved data of the sample (32-bit floats when bits is 32, else
    // 16-bit integers); not owned: the sample outlives its overview.
    WaveformOverview(const void* data, int bits, int channels, int frames);

    // `columns` pairs for the part from `start` to start + span (fractions
    // of the sample's length), in display units: a value v of full scale
    // maps to v·gain·0.5·scale·height. A start outside 0..1 is clamped.
    void render(float start, float span, float scale, int height, int columns, MinMax* out) const noexcept;

    // Kind 'WfOv' and no bytes: the overview is not stored.
    const char* serialize(std::int32_t& kind, int& length) const noexcept
    {
        kind = sampleanalysis::kWaveformOverviewKind;
        length = 0;
        return nullptr;
    }

    int pointCount() const noexcept { return static_cast<int>(m_points.size()); }
    const MinMax* points() const noexcept { return m_points.data(); }
    // peak^−0.5: a quiet sample is drawn larger.
    float gain() const noexcept { return m_gain; }

private:
    void renderFromPoints(float start, float span, float unit, int columns, MinMax* out) const noexcept;
    void renderFromData(float start, float span, float scale, int height, int columns, MinMax* out) const noexcept;

    const void* m_data = nullptr;
    bool m_float = false;
    int m_channels = 1;
    int m_frames = 0;
    std::vector<MinMax> m_points;
    float m_gain = 1.0f;
};
