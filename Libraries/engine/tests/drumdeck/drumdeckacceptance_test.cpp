// A hit on a drum pad of a built drum deck, played by the real sequencer on
// the real drum module: the pad's sample goes to the module through the
// pad's "SamplePath", a pad note reaches the live sequencer, and the instance
// adds the drum sound to the channel's bus; the offline patch stays silent.
#include "drumdecktestsupport.h"

#include "engine/paddecks/zqvantorinstance.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/zirsequencer.h"
#include "state/translators/integertranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

using drumdecktest::DrumDeckRig;

namespace
{

// A mono 16-bit WAV of a decaying 100 Hz tone.
bool writeTone(const QString& path, int frames, int rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = static_cast<quint32>(frames) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (int k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / rate;
        out << static_cast<qint16>(20000.0 * std::exp(-6.0 * t) * std::sin(6.283185307 * 100.0 * t));
    }
    return out.status() == QDataStream::Ok;
}

double peakOf(const std::vector<float>& left, const std::vector<float>& right)
{
    double peak = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i)
        peak = std::max({ peak, std::fabs(static_cast<double>(left[i])), std::fabs(static_cast<double>(right[i])) });
    return peak;
}

TEST(DrumDeckAcceptance, APadHitSoundsThroughTheLivePatchOnly)
{
    constexpr int kRate = 44100;
    constexpr int kBlock = 512;
    QTemporaryDir folder;
    const QString kick = folder.filePath("kick.wav");
    ASSERT_TRUE(writeTone(kick, kRate / 2, kRate));

    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    ZqVantorInstance& instance = *deck.zqInstance();
    rig.at<StringTranslator>("Pad1/SamplePath")->setString(kick);
    long size = 0;
    const char* held = deck.liveDrumModule()->getData(1302, size);
    ASSERT_TRUE(held && size > 0);
    EXPECT_EQ(QString::fromUtf8(held), kick) << "the pad's sample is the module's";
    held = deck.offlineDrumModule()->getData(1302, size);
    EXPECT_TRUE(!held || size <= 1 || held[0] == 0) << "the offline module is left alone";

    qkStreamInfo stream;
    stream.setSampleRate(static_cast<float>(kRate));
    stream.setMaxFrames(kBlock);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    ASSERT_TRUE(instance.resetBlock(&stream));

    std::vector<float> left(kBlock), right(kBlock), in(kBlock);
    float* outputs[] = { left.data(), right.data() };
    float* inputs[] = { in.data(), in.data() };
    const auto render = [&](int blocks) {
        double peak = 0.0;
        for (int b = 0; b < blocks; ++b) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            long status = 0;
            instance.audio(2, inputs, 2, outputs, kBlock, status, 0);
            peak = std::max(peak, peakOf(left, right));
        }
        return peak;
    };
    EXPECT_EQ(render(8), 0.0) << "silent before a hit";
    // The note the pad's hit sends: lane 0 at velocity 127, no erase.
    const unsigned char hit[4] = { 0x90, ZIRSequencer::kPadNoteBase + 0, 127, 0 };
    // The offline patch, with the same sample and the same hit, adds nothing.
    const QByteArray path = kick.toUtf8();
    ASSERT_TRUE(deck.offlineDrumModule()->setData(1302, path.constData(), path.size() + 1));
    (void)deck.offlineSequencer()->midi(hit);
    EXPECT_EQ(render(40), 0.0) << "the offline patch never sounds in real time";
    (void)deck.liveSequencer()->midi(hit);
    EXPECT_GT(render(40), 0.01) << "the kick sounds";
    instance.idle();
}

// The pad's own "TriggerPad" sounds its lane, and the deck's next idle tick
// shows the hit on that pad only, once.
TEST(DrumDeckAcceptance, TriggerPadSoundsAndTheNextIdleTickShowsTheHit)
{
    constexpr int kRate = 44100;
    constexpr int kBlock = 512;
    QTemporaryDir folder;
    const QString kick = folder.filePath("kick.wav");
    ASSERT_TRUE(writeTone(kick, kRate / 2, kRate));
    DrumDeckRig rig(1);
    ZIRControl& deck = *rig.deck;
    ZqVantorInstance& instance = *deck.zqInstance();
    rig.at<StringTranslator>("Pad2/SamplePath")->setString(kick);
    qkStreamInfo stream;
    stream.setSampleRate(static_cast<float>(kRate));
    stream.setMaxFrames(kBlock);
    stream.setNumInputChannels(2);
    stream.setNumOutputChannels(2);
    ASSERT_TRUE(instance.resetBlock(&stream));
    std::vector<float> left(kBlock), right(kBlock), in(kBlock);
    float* outputs[] = { left.data(), right.data() };
    float* inputs[] = { in.data(), in.data() };
    const auto render = [&](int blocks) {
        double peak = 0.0;
        for (int b = 0; b < blocks; ++b) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            long status = 0;
            instance.audio(2, inputs, 2, outputs, kBlock, status, 0);
            peak = std::max(peak, peakOf(left, right));
        }
        return peak;
    };
    const auto triggered
        = [&](const char* pad) { return rig.at<TwoStateTranslator>(std::string(pad) + "/SampleTriggered")->state(); };
    EXPECT_EQ(render(4), 0.0);
    rig.at<IntegerTranslator>("Pad2/TriggerPad")->setUnnormalized(100);
    EXPECT_GT(render(1), 0.01) << "sounds within the next block";
    deck.idle();
    EXPECT_TRUE(triggered("Pad2"));
    EXPECT_FALSE(triggered("Pad1"));
    deck.idle();
    EXPECT_FALSE(triggered("Pad2")) << "no hit since the last tick";
    rig.at<IntegerTranslator>("Pad2/TriggerPad")->setUnnormalized(0);
    instance.idle();
}

} // namespace
