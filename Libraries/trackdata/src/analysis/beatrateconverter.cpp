#include "trackdata/analysis/beatrateconverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>

void BeatRateConverter::Free::operator()(SwrContext* context) const
{
    swr_free(&context);
}

BeatRateConverter::BeatRateConverter(int fromRate, int toRate)
{
    SwrContext* context = swr_alloc();
    m_context.reset(context);
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    const bool ready = context && fromRate > 0 && toRate > 0
        && av_opt_set_chlayout(context, "in_chlayout", &mono, 0) >= 0
        && av_opt_set_chlayout(context, "out_chlayout", &mono, 0) >= 0
        && av_opt_set_int(context, "in_sample_rate", fromRate, 0) >= 0
        && av_opt_set_int(context, "out_sample_rate", toRate, 0) >= 0
        && av_opt_set_sample_fmt(context, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0) >= 0
        && av_opt_set_sample_fmt(context, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0) >= 0 && swr_init(context) >= 0;
    av_channel_layout_uninit(&mono);
    if (!ready)
        m_context.reset();
}

BeatRateConverter::~BeatRateConverter() = default;

namespace
{

// Samples handed to the filter at a time: its counts are ints.
constexpr std::size_t kPart = 16384;

} // namespace

const std::vector<float>& BeatRateConverter::convert(const float* samples, std::size_t count)
{
    m_output.clear();
    if (!samples)
        return m_output;
    for (std::size_t done = 0; done < count; done += kPart)
        run(samples + done, static_cast<int>(std::min(count - done, kPart)));
    return m_output;
}

const std::vector<float>& BeatRateConverter::flush()
{
    m_output.clear();
    run(nullptr, 0);
    return m_output;
}

void BeatRateConverter::run(const float* samples, int count)
{
    if (!m_context)
        return;
    const int room = swr_get_out_samples(m_context.get(), count);
    if (room <= 0)
        return;
    const std::size_t had = m_output.size();
    m_output.resize(had + static_cast<std::size_t>(room));
    auto* out = reinterpret_cast<std::uint8_t*>(m_output.data() + had);
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    const int made = swr_convert(m_context.get(), &out, room, count > 0 ? &in : nullptr, count);
    m_output.resize(had + static_cast<std::size_t>(std::max(made, 0)));
}
