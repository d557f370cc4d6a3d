// Truncated, corrupted and hostile files give no reader or short reads,
// never a crash or a hang; a read that fails part-way is told from the end
// of the data.

#include "trackdata/readers/fileformats.h"

#include "../../fuzz/readerfuzzing.h"
#include "readers/audiofixtures.h"
#include "readers/damagedaudio.h"
#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <random>

namespace
{

using Damage = QByteArray (*)(const QByteArray&);

struct DamageCase {
    const char* name;
    Damage damage;
};

QByteArray scrambleMiddle(const QByteArray& bytes)
{
    QByteArray out = bytes;
    std::mt19937 random(7);
    for (int i = out.size() / 4; i < out.size() * 3 / 4; i += 61)
        out[i] = static_cast<char>(random());
    return out;
}

QByteArray zeroHeader(const QByteArray& bytes)
{
    QByteArray out = bytes;
    for (int i = 0; i < std::min(64, out.size()); ++i)
        out[i] = 0;
    return out;
}

QByteArray noise(const QByteArray& bytes)
{
    QByteArray out(bytes.size() / 3, '\0');
    std::mt19937 random(11);
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

const DamageCase kDamages[] = {
    { "empty", [](const QByteArray&) { return QByteArray(); } },
    { "first 10 bytes", [](const QByteArray& b) { return b.left(10); } },
    { "first 200 bytes", [](const QByteArray& b) { return b.left(200); } },
    { "first 5000 bytes", [](const QByteArray& b) { return b.left(5000); } },
    { "a third", [](const QByteArray& b) { return b.left(b.size() / 3); } },
    { "all but one byte", [](const QByteArray& b) { return b.left(b.size() - 1); } },
    { "scrambled middle", &scrambleMiddle },
    { "zeroed header", &zeroHeader },
    { "noise", &noise },
    { "second half", [](const QByteArray& b) { return b.mid(b.size() / 2); } },
};

TEST(DamagedFiles, GiveNoReaderOrShortReads)
{
    const fixtures::Files& f = fixtures::files();
    const testsupport::LogCapture quiet;
    testsupport::TempFolder folder;
    const ulvoFileFormats formats;
    for (const QString& source :
        { f.wavStereo16, f.aiff, f.flacStereo16, f.oga, f.oggStereo, f.mp3Stereo, f.m4aStereo, f.aacStereo }) {
        QFile in(source);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray original = in.readAll();
        const std::size_t whole = fixtures::readAll(*formats.createReaderFor(source)).size();
        for (const DamageCase& d : kDamages) {
            SCOPED_TRACE(qPrintable(QFileInfo(source).fileName() + ": " + d.name));
            const QString path
                = folder.write(QString::fromLatin1(d.name) + "." + QFileInfo(source).suffix(), d.damage(original));
            const auto reader = formats.createReaderFor(path);
            if (!reader)
                continue;
            const std::size_t channels = reader->numChannels();
            ASSERT_GT(channels, 0u);
            const std::vector<float> all = fixtures::readAll(*reader);
            EXPECT_EQ(all.size() % channels, 0u);
            if (QByteArray(d.name).startsWith("first") || QByteArray(d.name) == "a third") {
                EXPECT_LT(all.size(), whole);
            }
            std::mt19937 random(3);
            std::vector<float> buffer(4096 * channels);
            for (int i = 0; i < 8; ++i) {
                const std::size_t start = std::uniform_int_distribution<std::size_t>(0, fixtures::kFrames)(random);
                EXPECT_LE(reader->getSamples(buffer.data(), start * channels, buffer.size()), buffer.size());
            }
            std::vector<float> left(4096), right(4096);
            float* stereo[] = { left.data(), right.data() };
            EXPECT_LE(reader->getFramesAsStereo(stereo, 1000, 4096), 4096u);
            EXPECT_LE(reader->getFramesAsMono(left.data(), 0, 4096), 4096u);
            const auto clone = reader->clone();
            if (clone) {
                EXPECT_LE(clone->getSamples(buffer.data(), 0, buffer.size()), buffer.size());
            }
        }
    }
}

// Each reader that can end a read early: a packet past the Ogg readers'
// bound fails the reads from there (Vorbis and FLAC in Ogg), a damaged FLAC
// frame is passed over as silence and the reads go on to the end, a cut
// file simply ends; only the failure is one, for the reader and for the
// decoding tool.
TEST(DamagedFiles, AReadThatFailsPartWayIsToldFromTheEndOfTheData)
{
    const testsupport::LogCapture quiet;
    const testsupport::TempFolder folder;
    const ulvoFileFormats formats;
    for (const damagedaudio::File& file : damagedaudio::make(folder.path())) {
        SCOPED_TRACE(qPrintable(file.name));
        const auto reader = formats.createReaderFor(file.path);
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->numChannels(), 1u);
        std::vector<float> mono(static_cast<std::size_t>(damagedaudio::kFrames) + 4096);
        std::size_t frames = 0;
        for (std::size_t got = 1; got > 0; frames += got)
            got = reader->getFramesAsMono(
                mono.data() + frames, frames, std::min<std::size_t>(4096, mono.size() - frames));
        const ReadFailure& failure = reader->readFailure();

        // The decoding tool writes the same samples and tells the failure.
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_DECODETOOL_PATH), { "pcm", file.path, "--mono" });
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.readAllStandardOutput().size(), static_cast<int>(frames * sizeof(float)));
        const bool failed = file.ending == damagedaudio::Ending::Failed;
        EXPECT_EQ(tool.exitCode(), failed ? 2 : 0);
        EXPECT_EQ(tool.readAllStandardError().contains("past the decoder's bound"), failed);

        switch (file.ending) {
        case damagedaudio::Ending::Whole: {
            EXPECT_EQ(frames, static_cast<std::size_t>(damagedaudio::kFrames));
            EXPECT_FALSE(failure) << failure.reason;
            // The frames passed over are silent, the rest as decoded whole.
            mono.resize(frames);
            const auto whole = formats.createReaderFor(file.undamaged);
            ASSERT_TRUE(whole);
            std::vector<float> undamaged(frames + 1);
            ASSERT_EQ(whole->getFramesAsMono(undamaged.data(), 0, undamaged.size()), frames);
            undamaged.resize(frames);
            std::size_t silenced = 0;
            for (std::size_t i = 0; i < mono.size(); ++i) {
                if (mono[i] != undamaged[i]) {
                    EXPECT_EQ(mono[i], 0.0f) << "frame " << i;
                    ++silenced;
                }
            }
            EXPECT_LT(silenced, 3u * 4608u) << "a frame or two";
            break;
        }
        case damagedaudio::Ending::Cut:
            EXPECT_GT(frames, 0u);
            EXPECT_LT(frames, static_cast<std::size_t>(damagedaudio::kFrames));
            EXPECT_FALSE(failure) << failure.reason;
            break;
        case damagedaudio::Ending::Failed:
            EXPECT_GT(frames, static_cast<std::size_t>(damagedaudio::kFrames) / 4);
            EXPECT_LT(frames, static_cast<std::size_t>(damagedaudio::kFrames) * 3 / 4);
            EXPECT_EQ(failure.cause, ReadFailure::Cause::Data);
            EXPECT_NE(failure.reason.find("past the decoder's bound"), std::string::npos) << failure.reason;
            // Kept: a read further on delivers nothing and changes nothing.
            EXPECT_EQ(reader->getFramesAsMono(mono.data(), frames, 4096), 0u);
            EXPECT_EQ(reader->readFailure().cause, ReadFailure::Cause::Data);
            break;
        }
    }
}

// A stream whose decoder, made anew after a seek, has another channel count
// than when the stream opened (bytes the FFmpeg reader's fuzzer found): the
// reads stop there with a failure instead of handing the converter data of
// another shape (a read through a null channel, a crash).
TEST(DamagedFiles, AStreamWhoseDecoderChangesItsShapeStopsWithAFailure)
{
    const testsupport::LogCapture quiet;
    const testsupport::TempFolder folder;
    const QString path = folder.write("shape.m4a",
        QByteArray::fromHex(
            "4f67675300ffffffffffffffff0a40ffffff0900014f67014f67675300ffffff01ffffffff13ff0979ff0026400a40ff"
            "ffff0900014f67675300ffffffff13014f67675d5300ffffffff13ff0979ff0026400a40ffffff0900790a67530067ff"
            "ffff13014f676726400a00dfdfdfdfdfdfdfdfdfdddfdfdfdfdfdfdfdfff4944330200f6000000000000ffffffdf13ff"
            "0979ff0026400a40ffffffffff13ff094779ff0026400a40ffffff0900790a675300ffffffff13014f67675300ffffff"
            "ff13ff0979ff00264f67dfdfdfdfdfdf070606060606fd13014f6767fdff255300ffffffff13ff790009ff40260a40ff"
            "ffff0900014f67014f67675300ffffffff13ff0979ff0026400a40ffffff0900014f67675300ffffffffffffffff0900"
            "ffffff0900790a"));
    const auto reader = ulvoFileFormats().createReaderFor(path);
    ASSERT_TRUE(reader);
    // As the fuzzer drives it: on to the end, then reads elsewhere.
    fuzzing::exercise(*reader, 1);
    EXPECT_EQ(reader->readFailure().cause, ReadFailure::Cause::Data);
    EXPECT_NE(reader->readFailure().reason.find("changed its channels"), std::string::npos)
        << reader->readFailure().reason;
}

} // namespace
