#include "wavfiles.h"

#include "devices/ulvonullaudiodevice.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/samplefile.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"

#include "trackdata/readers/fileformats.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace enginetool
{

void complain(const QString& text)
{
    std::fputs(("enginetool: " + text + "\n").toLocal8Bit().constData(), stderr);
}

bool nullDeviceOffersRate(int rate)
{
    const std::vector<unsigned> rates = ulvoNullAudioDevice().supportedSampleRates();
    return rate > 0 && std::find(rates.begin(), rates.end(), static_cast<unsigned>(rate)) != rates.end();
}

bool decodeStereo(const QString& path, int rate, std::vector<float>& left, std::vector<float>& right)
{
    const ulvoFileFormats formats;
    const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(path);
    if (!reader || !reader->isValid()) {
        complain("cannot read " + path);
        return false;
    }
    if (static_cast<int>(reader->sampleRate()) != rate) {
        complain(
            QStringLiteral("%1 is at %2 Hz, not the render rate %3").arg(path).arg(reader->sampleRate()).arg(rate));
        return false;
    }
    const std::int64_t frames
        = std::min<std::int64_t>(reader->numFrames(), static_cast<std::int64_t>(rate * kMaxRenderSeconds));
    if (frames <= 0) {
        complain("no audio in " + path);
        return false;
    }
    left.assign(static_cast<size_t>(frames), 0.0f);
    right.assign(static_cast<size_t>(frames), 0.0f);
    float* out[2] = { left.data(), right.data() };
    const std::size_t got = reader->getFramesAsStereo(out, 0, static_cast<std::size_t>(frames));
    if (got == 0) {
        complain("cannot decode " + path);
        return false;
    }
    // A file that ends before its header says is played as far as it goes, and said.
    if (static_cast<std::int64_t>(got) < frames)
        complain(QStringLiteral("warning: %1 decoded to %2 of the %3 frames its header gives")
                     .arg(path)
                     .arg(got)
                     .arg(frames));
    left.resize(got);
    right.resize(got);
    return true;
}

bool decodeChannels(
    const QString& path, int rate, int channels, std::vector<std::vector<float>>& out, int* fileChannels)
{
    // The sample reader keeps every channel (up to eight) where the track
    // readers fold to stereo; it is bounded by the memory limit and the cap.
    constexpr int kMemoryLimitMB = 512;
    const std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(path).constData(), ZqFile::Read);
    if (!file) {
        complain("cannot read " + path);
        return false;
    }
    Sample sample(QFile::encodeName(path).constData());
    SampleFile reader;
    if (!reader.readFile(
            &sample, file.get(), kMemoryLimitMB, file->getSize(), true, static_cast<float>(kMaxRenderSeconds))
        || sample.channels < 1 || sample.frames < 1) {
        complain(QStringLiteral("cannot read %1 %2").arg(path, QString::fromStdString(reader.getErrorText())));
        return false;
    }
    if (static_cast<int>(sample.sampleRate) != rate) {
        complain(QStringLiteral("%1 is at %2 Hz, not the render rate %3").arg(path).arg(sample.sampleRate).arg(rate));
        return false;
    }
    sample.convertTo32bitFloat();
    if (sample.bits != 32 || !sample.floatFrames()) {
        complain("cannot decode " + path);
        return false;
    }
    const auto frames = static_cast<std::size_t>(sample.frames);
    const auto held = static_cast<std::size_t>(sample.channels);
    if (fileChannels)
        *fileChannels = sample.channels;
    out.assign(static_cast<size_t>(std::max(channels, 1)), std::vector<float>(frames, 0.0f));
    const float* interleaved = sample.floatFrames();
    for (std::size_t c = 0; c < out.size() && c < held; ++c) {
        for (std::size_t k = 0; k < frames; ++k)
            out[c][k] = interleaved[k * held + c];
    }
    return true;
}

std::optional<WrittenWav> writeWav(const QString& path, int rate, const std::vector<std::vector<float>>& channels)
{
    const std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(path).constData(), ZqFile::Write);
    if (!file) {
        complain("cannot write " + path);
        return std::nullopt;
    }
    WrittenWav w;
    std::vector<float> planar;
    double sum = 0.0;
    for (const std::vector<float>& channel : channels) {
        planar.insert(planar.end(), channel.begin(), channel.end());
        for (const float x : channel) {
            w.peak = std::max(w.peak, static_cast<double>(std::fabs(x)));
            sum += static_cast<double>(x) * x;
        }
    }
    w.rms = planar.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(planar.size()));
    bool ok = false;
    {
        WriteWAV wav(file.get(), rate, 32, static_cast<int>(channels.size()));
        ok = wav.isValid() && wav.startDataSegment()
            && wav.writeInterleavedFloatData(
                planar.data(), static_cast<int>(planar.size()), static_cast<int>(channels.size()))
            && wav.updateDataSegment() && wav.finish();
    }
    if (!ok) {
        complain("cannot write " + path);
        return std::nullopt;
    }
    return w;
}

} // namespace enginetool
