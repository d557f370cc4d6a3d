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

const std::vector<float>& BeatRateConverter::convert(const float* samples, std::size_t count)
{
    return run(samples, static_cast<int>(std::min(count, kMaxBlock)));
}

const std::vector<float>& BeatRateConverter::flush()
{
    return run(nullptr, 0);
}

const std::vector<float>& BeatRateConverter::run(const float* samples, int count)
{
    m_output.clear();
    if (!m_context || (count > 0 && !samples))
        return m_output;
    const int room = swr_get_out_samples(m_context.get(), count);
    if (room <= 0)
        return m_output;
    m_output.resize(static_cast<std::size_t>(room));
    auto* out = reinterpret_cast<std::uint8_t*>(m_output.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    const int made = swr_convert(m_context.get(), &out, room, count > 0 ? &in : nullptr, count);
    m_output.resize(static_cast<std::size_t>(std::max(made, 0)));
    return m_output;
}
