// Decoding to mono through the program's readers against the same libraries
// decoding directly, in the same run; random 4096-frame reads of an mp3.
// Counter "x_realtime": seconds of audio decoded per second.

#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdlib>
#include <map>
#include <random>
#include <vector>

namespace
{

constexpr int kSeconds = 60;
constexpr std::size_t kChunk = 4096;

// One minute of stereo music-like signal in each format, made once.
QString fixture(const QString& format)
{
    static QTemporaryDir folder;
    static std::map<QString, QString> made;
    const auto found = made.find(format);
    if (found != made.end())
        return found->second;
    const QString path = folder.filePath("track." + format);
    const QString signal = QStringLiteral("aevalsrc=0.3*sin(2*PI*220*t)+0.1*sin(2*PI*1750*t)+0.05*(random(0)-0.5)|"
                                          "0.3*sin(2*PI*330*t)+0.1*sin(2*PI*2250*t)+0.05*(random(1)-0.5):s=44100:d=%1")
                               .arg(kSeconds);
    QStringList codec;
    if (format == "mp3")
        codec = QStringList { "-c:a", "libmp3lame", "-b:a", "320k" };
    else if (format == "m4a")
        codec = QStringList { "-c:a", "aac", "-b:a", "256k" };
    else if (format == "flac")
        codec = QStringList { "-c:a", "flac" };
    else if (format == "ogg")
        codec = QStringList { "-c:a", "libvorbis", "-q:a", "6" };
    else
        codec = QStringList { "-c:a", "pcm_s16le" };
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        QStringList { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", signal } + codec
            + QStringList { path });
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        std::abort();
    made[format] = path;
    return path;
}

void reportRealtime(benchmark::State& state)
{
    state.counters["x_realtime"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_ReaderToMono(benchmark::State& state, const char* format)
{
    const QString path = fixture(format);
    const ulvoFileFormats formats;
    std::vector<float> mono(kChunk);
    for (auto _ : state) {
        const auto reader = formats.createReaderFor(path);
        if (!reader)
            std::abort();
        std::size_t at = 0;
        while (const std::size_t got = reader->getFramesAsMono(mono.data(), at, kChunk)) {
            benchmark::DoNotOptimize(mono.data());
            at += got;
        }
    }
    reportRealtime(state);
}

// FFmpeg straight from the path: decode, convert to packed float, mean of the channels.
void BM_FfmpegDirectToMono(benchmark::State& state, const char* format)
{
    const std::string path = fixture(format).toStdString();
    av_log_set_level(AV_LOG_QUIET);
    std::vector<float> interleaved, mono;
    for (auto _ : state) {
        AVFormatContext* container = nullptr;
        if (avformat_open_input(&container, path.c_str(), nullptr, nullptr) < 0
            || avformat_find_stream_info(container, nullptr) < 0)
            std::abort();
        const int index = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        AVStream* stream = container->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, stream->codecpar);
        decoder->pkt_timebase = stream->time_base;
        avcodec_open2(decoder, codec, nullptr);
        SwrContext* swr = nullptr;
        swr_alloc_set_opts2(&swr, &decoder->ch_layout, AV_SAMPLE_FMT_FLT, decoder->sample_rate, &decoder->ch_layout,
            decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
        swr_init(swr);
        const int channels = decoder->ch_layout.nb_channels;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                interleaved.resize(static_cast<std::size_t>(frame->nb_samples) * channels);
                mono.resize(static_cast<std::size_t>(frame->nb_samples));
                auto* out = reinterpret_cast<std::uint8_t*>(interleaved.data());
                const int n = swr_convert(swr, &out, frame->nb_samples,
                    const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
                const float scale = 1.0f / static_cast<float>(channels);
                for (int i = 0; i < n; ++i) {
                    float sum = 0.0f;
                    for (int c = 0; c < channels; ++c)
                        sum += interleaved[static_cast<std::size_t>(i * channels + c)];
                    mono[static_cast<std::size_t>(i)] = sum * scale;
                }
                benchmark::DoNotOptimize(mono.data());
            }
        };
        while (av_read_frame(container, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(decoder, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&decoder);
        avformat_close_input(&container);
    }
    reportRealtime(state);
}

// libFLAC's file decoder, each block to mono floats.
void BM_FlacDirectToMono(benchmark::State& state)
{
    const std::string path = fixture("flac").toStdString();
    struct Sink {
        std::vector<float> mono;
    } sink;
    auto write
        = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client) {
              auto& out = static_cast<Sink*>(client)->mono;
              const unsigned channels = frame->header.channels;
              const float scale = 1.0f / static_cast<float>((1u << (frame->header.bits_per_sample - 1)) - 1) / channels;
              out.resize(frame->header.blocksize);
              for (unsigned i = 0; i < frame->header.blocksize; ++i) {
                  float sum = 0.0f;
                  for (unsigned c = 0; c < channels; ++c)
                      sum += static_cast<float>(buffer[c][i]);
                  out[i] = sum * scale;
              }
              benchmark::DoNotOptimize(out.data());
              return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
          };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    for (auto _ : state) {
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        if (FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, &sink)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            std::abort();
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        FLAC__stream_decoder_delete(decoder);
    }
    reportRealtime(state);
}

// vorbisfile's float decode, to mono.
void BM_VorbisDirectToMono(benchmark::State& state)
{
    const std::string path = fixture("ogg").toStdString();
    std::vector<float> mono(kChunk);
    for (auto _ : state) {
        OggVorbis_File vorbis;
        if (ov_fopen(path.c_str(), &vorbis) != 0)
            std::abort();
        const int channels = ov_info(&vorbis, -1)->channels;
        const float scale = 1.0f / static_cast<float>(channels);
        float** pcm = nullptr;
        int stream = 0;
        long got = 0;
        while ((got = ov_read_float(&vorbis, &pcm, static_cast<int>(kChunk), &stream)) > 0) {
            for (long i = 0; i < got; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += pcm[c][i];
                mono[static_cast<std::size_t>(i)] = sum * scale;
            }
            benchmark::DoNotOptimize(mono.data());
        }
        ov_clear(&vorbis);
    }
    reportRealtime(state);
}

void BM_RandomReadsMp3(benchmark::State& state)
{
    const ulvoFileFormats formats;
    const auto reader = formats.createReaderFor(fixture("mp3"));
    const std::size_t frames = static_cast<std::size_t>(reader->numFrames());
    std::vector<float> samples(kChunk * reader->numChannels());
    std::mt19937 random(1);
    for (auto _ : state) {
        const std::size_t start = std::uniform_int_distribution<std::size_t>(0, frames - kChunk)(random);
        benchmark::DoNotOptimize(reader->getSamples(samples.data(), start * reader->numChannels(), samples.size()));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

BENCHMARK_CAPTURE(BM_ReaderToMono, mp3, "mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegDirectToMono, mp3, "mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReaderToMono, m4a, "m4a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegDirectToMono, m4a, "m4a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReaderToMono, wav, "wav")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FfmpegDirectToMono, wav, "wav")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReaderToMono, flac, "flac")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacDirectToMono)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReaderToMono, ogg, "ogg")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VorbisDirectToMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomReadsMp3);
