// Every format decodes to what the reference decoders give, in any order.

#include "trackdata/readers/fileformats.h"

#include "readers/audiofixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace
{

enum class Reference {
    FloatsExact, // equal to ffmpeg's f32le decode, bit for bit
    Int16Exact, // ffmpeg's s16le decode divided by 32767
    Int24Exact, // ffmpeg's s32le decode / 256 divided by 8388607
    VorbisStep, // within one 16-bit step of FFmpeg's libvorbis decode
};

struct FormatCase {
    const char* name;
    QString fixtures::Files::*file;
    unsigned channels;
    unsigned rate;
    Reference reference;
    // How far numFrames may lie from the frames decoded (codec padding).
    std::int64_t lengthTolerance;
};

const FormatCase kCases[] = {
    { "wav16", &fixtures::Files::wavStereo16, 2, 44100, Reference::FloatsExact, 0 },
    { "wavMono", &fixtures::Files::wavMono16, 1, 44100, Reference::FloatsExact, 0 },
    { "wav24", &fixtures::Files::wavStereo24, 2, 44100, Reference::FloatsExact, 0 },
    { "wav48k", &fixtures::Files::wav48k, 2, 48000, Reference::FloatsExact, 0 },
    { "aiff", &fixtures::Files::aiff, 2, 44100, Reference::FloatsExact, 0 },
    { "aif24Mono", &fixtures::Files::aif, 1, 44100, Reference::FloatsExact, 0 },
    { "flac16", &fixtures::Files::flacStereo16, 2, 44100, Reference::Int16Exact, 0 },
    { "flacMono", &fixtures::Files::flacMono16, 1, 44100, Reference::Int16Exact, 0 },
    { "flac24", &fixtures::Files::flacStereo24, 2, 44100, Reference::Int24Exact, 0 },
    { "oga", &fixtures::Files::oga, 2, 44100, Reference::Int16Exact, 0 },
    { "ogg", &fixtures::Files::oggStereo, 2, 44100, Reference::VorbisStep, 0 },
    { "oggMono", &fixtures::Files::oggMono, 1, 44100, Reference::VorbisStep, 0 },
    { "mp3", &fixtures::Files::mp3Stereo, 2, 44100, Reference::FloatsExact, 1152 },
    { "mp3Mono", &fixtures::Files::mp3Mono, 1, 44100, Reference::FloatsExact, 1152 },
    { "mp3NoSkip", &fixtures::Files::mp3NoSkip, 2, 44100, Reference::FloatsExact, 2 * 1152 },
    { "m4a", &fixtures::Files::m4aStereo, 2, 44100, Reference::FloatsExact, 1024 },
    { "mp4", &fixtures::Files::mp4Stereo, 2, 44100, Reference::FloatsExact, 1024 },
    // Raw ADTS has no length: FFmpeg estimates it from the bit rate.
    { "aac", &fixtures::Files::aacStereo, 2, 44100, Reference::FloatsExact, 3000 },
};

class Decode : public ::testing::TestWithParam<FormatCase>
{
protected:
    QString path() const { return fixtures::files().*(GetParam().file); }
    std::unique_ptr<ulvoAudioFormatReader> open() const
    {
        auto reader = m_formats.createReaderFor(path());
        EXPECT_NE(reader, nullptr) << qPrintable(path());
        return reader;
    }
    // The whole file as the reference decoder gives it, on our scale.
    std::vector<float> reference() const
    {
        switch (GetParam().reference) {
        case Reference::FloatsExact:
            return fixtures::floats(fixtures::decodeWithFfmpeg(path(), "f32le"));
        case Reference::Int16Exact:
        case Reference::VorbisStep: {
            const QStringList decoder
                = GetParam().reference == Reference::VorbisStep ? QStringList { "-c:a", "libvorbis" } : QStringList {};
            const float scale = 1.0f / 32767.0f;
            std::vector<float> out;
            for (std::int16_t v : fixtures::int16s(fixtures::decodeWithFfmpeg(path(), "s16le", decoder)))
                out.push_back(static_cast<float>(v) * scale);
            return out;
        }
        case Reference::Int24Exact: {
            const float scale = 1.0f / 8388607.0f;
            std::vector<float> out;
            for (std::int32_t v : fixtures::int32s(fixtures::decodeWithFfmpeg(path(), "s32le")))
                out.push_back(static_cast<float>(v / 256) * scale);
            return out;
        }
        }
        return {};
    }

    const ulvoFileFormats m_formats;
    void expectSame(
        const std::vector<float>& ours, const std::vector<float>& theirs, std::size_t at, const char* what) const
    {
        ASSERT_LE(at + ours.size(), theirs.size()) << what;
        const float tolerance = GetParam().reference == Reference::VorbisStep ? 1.0f / 32767.0f + 1e-6f : 0.0f;
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < ours.size() && mismatches < 5; ++i) {
            if (std::fabs(ours[i] - theirs[at + i]) > tolerance) {
                ++mismatches;
                ADD_FAILURE() << what << ": sample " << at + i << " is " << ours[i] << ", expected " << theirs[at + i];
            }
        }
    }
};

TEST_P(Decode, DeliversTheReferenceDecodeAtTheFilesRate)
{
    const auto reader = open();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels(), GetParam().channels);
    EXPECT_EQ(reader->sampleRate(), GetParam().rate);
    EXPECT_EQ(reader->numSamples(), reader->numFrames() * GetParam().channels);

    const std::vector<float> theirs = reference();
    const std::vector<float> ours = fixtures::readAll(*reader);
    EXPECT_EQ(ours.size(), theirs.size());
    expectSame(ours, theirs, 0, "whole file");
    const std::int64_t decoded = static_cast<std::int64_t>(ours.size() / GetParam().channels);
    EXPECT_NEAR(reader->numFrames(), decoded, GetParam().lengthTolerance);
}

TEST_P(Decode, ChunksOfAThousandFramesEqualOneRead)
{
    const auto reader = open();
    ASSERT_NE(reader, nullptr);
    const std::vector<float> chunked = fixtures::readAll(*reader, 1000);
    const auto again = open();
    ASSERT_NE(again, nullptr);
    std::vector<float> whole(static_cast<std::size_t>(fixtures::kFrames * 2 + 10000) * reader->numChannels());
    whole.resize(again->getSamples(whole.data(), 0, whole.size()));
    EXPECT_EQ(chunked, whole);
}

TEST_P(Decode, RandomReadsMatchTheWholeDecode)
{
    const auto reader = open();
    ASSERT_NE(reader, nullptr);
    const std::vector<float> whole = fixtures::readAll(*open());
    const std::size_t channels = reader->numChannels();
    const std::size_t frames = whole.size() / channels;
    std::mt19937 random(24);
    std::vector<float> buffer;
    for (int i = 0; i < 200; ++i) {
        const std::size_t start = std::uniform_int_distribution<std::size_t>(0, frames - 1)(random);
        const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 5000)(random);
        buffer.assign(count * channels, -7.0f);
        const std::size_t got = reader->getSamples(buffer.data(), start * channels, buffer.size());
        ASSERT_EQ(got, std::min(count, frames - start) * channels) << "read " << i << " at " << start;
        buffer.resize(got);
        const std::vector<float> expected(whole.begin() + static_cast<std::ptrdiff_t>(start * channels),
            whole.begin() + static_cast<std::ptrdiff_t>(start * channels + got));
        if (buffer != expected) {
            expectSame(buffer, whole, start * channels, "random read");
            FAIL() << "read " << i << " at frame " << start << " of " << count;
        }
    }
}

TEST_P(Decode, ReadsEndAtTheEndOfTheFile)
{
    const auto reader = open();
    ASSERT_NE(reader, nullptr);
    const std::size_t channels = reader->numChannels();
    const std::size_t frames = fixtures::readAll(*open()).size() / channels;
    std::vector<float> buffer(4000 * channels);
    const std::size_t start = frames - 1000;
    EXPECT_EQ(reader->getSamples(buffer.data(), start * channels, buffer.size()), 1000 * channels);
    EXPECT_EQ(reader->getSamples(buffer.data(), frames * channels, buffer.size()), 0u);
    EXPECT_EQ(reader->getSamples(buffer.data(), (frames + 5000) * channels, buffer.size()), 0u);
    EXPECT_EQ(reader->getSamples(buffer.data(), 0, 0), 0u);
    if (channels > 1) {
        EXPECT_EQ(reader->getSamples(buffer.data(), 1, 100), 0u);
    }
}

TEST_P(Decode, ClonesReadOnTheirOwnThread)
{
    const auto reader = open();
    ASSERT_NE(reader, nullptr);
    std::unique_ptr<ulvoAudioFormatReader> clone = reader->clone();
    ASSERT_NE(clone, nullptr);
    std::vector<float> fromClone;
    std::thread other([&] { fromClone = fixtures::readAll(*clone, 3000); });
    const std::vector<float> fromReader = fixtures::readAll(*reader, 1700);
    other.join();
    EXPECT_EQ(fromClone, fromReader);
}

TEST_P(Decode, MonoIsTheMeanOfTheChannels)
{
    const auto reader = open();
    ASSERT_NE(reader, nullptr);
    const std::size_t channels = reader->numChannels();
    const std::vector<float> whole = fixtures::readAll(*open());
    std::vector<float> mono(30000);
    ASSERT_EQ(reader->getFramesAsMono(mono.data(), 1000, mono.size()), mono.size());
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t i = 0; i < mono.size(); i += 97) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c)
            sum += whole[(1000 + i) * channels + c];
        ASSERT_EQ(mono[i], sum * scale) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Decode, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

} // namespace
