// Truncated, corrupted and hostile files give no reader or short reads,
// never a crash or a hang.

#include "trackdata/readers/fileformats.h"

#include "readers/audiofixtures.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace
