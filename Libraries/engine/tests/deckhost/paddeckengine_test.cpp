// A whole pad-deck engine on the null device: a drum set and a clip set load
// by "LoadToDeck" into their decks, whose sound-engine instances the mixer
// channel then renders, and an audio file brings the track deck back, loads
// and plays.
#include "builtenginetest.h"

#include "engine/deck/deckcontrol.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/mixerchannels.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/paddeck.h"
#include "engine/paddecks/zircontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "devices/ulvonullaudiodevice.h"
#include "state/translators/stringlisttranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace
{

struct PadDeckEngine : enginetest::BuiltEngineTest {
    PadDeckEngine()
        : BuiltEngineTest("ULVODJ")
    {
    }
    int channelType() const
    {
        const ulvo::refptr<Property> p = map->findProperty("/Engine/Mixer/Channel1/DSPType");
        const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
        const auto* list = qobject_cast<StringListTranslator*>(t.get());
        return list ? list->currentIdx() : -1;
    }
    // A set state file of the deck kind `node` with an empty subtree.
    QString setFile(const char* name, const char* node) const
    {
        QFile out(folder.filePath(name));
        const QByteArray content
            = QStringLiteral(R"({"info": {"version": "%1"}, "data": {"%2": {"childorder": [], "children": {}}}})")
                  .arg(qApp->property("Version").toString(), QLatin1String(node))
                  .toUtf8();
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size() ? out.fileName() : QString();
    }
};

TEST_F(PadDeckEngine, PadSetsAndAudioLoadIntoTheirDeckTypesWhileTheChannelRenders)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QString wav = deckcontroltest::soxSine(folder, "deck.wav", 2.0);
    const QString drums = setFile("kit.jdrumset", "ZIR");
    const QString clips = setFile("loops.jclipset", "Sampler");
    ASSERT_FALSE(wav.isEmpty() || drums.isEmpty() || clips.isEmpty());
    enginetest::EngineCallback callback(engine.get());
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 2, 0, true);
    ASSERT_TRUE(device.setSampleRate(44100));
    ASSERT_TRUE(device.setBufferSize(512));
    device.setCallback(&callback);
    ASSERT_TRUE(device.start());
    const ulvo::refptr<DeckControl> host = engine->deckControl(0);
    ASSERT_TRUE(host && host->zirControl() && host->djSamplerControl());
    const auto render = [&] {
        engine->idle();
        return device.renderOffline(4);
    };
    // After the idle tick the channel plays the deck type in force, its
    // source the deck's own instance (none of the sound engine's for a track).
    const auto sourceIs = [&](MixerChannelControl::DspType type, const ZqVantorInstance* instance) {
        engine->idle();
        MixerChannel* const channel = engine->mixer()->mixer()->mixerChannel(0);
        EXPECT_EQ(engine->mixer()->mixerChannelControl(0)->dspType(), type);
        ASSERT_TRUE(channel);
        if (instance) {
            EXPECT_EQ(channel->dspInSlot(MixerChannel::kSourceSlot), static_cast<const ulvo::Dsp*>(instance));
        }
    };
    // The deck lists each set type once, drum sets first, after the client's.
    const QStringList types
        = qobject_cast<StringListTranslator*>(map->findProperty("/Engine/Deck1/SupportedFileTypes")->translator().get())
              ->getQStringList();
    QStringList sets;
    for (const QString& type : types) {
        if (type.endsWith(QLatin1String("set")))
            sets << type;
    }
    EXPECT_EQ(sets, (QStringList { ".jdrumset", ".drumset", ".jclipset", ".clipset" }));

    write("/Engine/Deck1/LoadToDeck", drums);
    EXPECT_EQ(host->activeDeckType(), MixerChannelControl::ZIR);
    EXPECT_EQ(channelType(), MixerChannelControl::ZIR);
    EXPECT_EQ(host->zirControl()->loadedSet(), drums);
    sourceIs(MixerChannelControl::ZIR, host->zirControl()->zqInstance());
    ASSERT_TRUE(render()) << "the drum deck's instance in the channel";

    write("/Engine/Deck1/LoadToDeck", clips);
    EXPECT_EQ(host->activeDeckType(), MixerChannelControl::DivirOdodaz);
    EXPECT_EQ(channelType(), MixerChannelControl::DivirOdodaz);
    EXPECT_EQ(host->djSamplerControl()->loadedSet(), clips);
    sourceIs(MixerChannelControl::DivirOdodaz, host->djSamplerControl()->zqInstance());
    ASSERT_TRUE(render()) << "the clip deck's instance in the channel";

    write("/Engine/Deck1/LoadToDeck", wav);
    EXPECT_EQ(host->activeDeckType(), MixerChannelControl::Track);
    EXPECT_EQ(channelType(), MixerChannelControl::Track);
    sourceIs(MixerChannelControl::Track, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render() && on("/Engine/Deck1/Track/SongLoaded"); }));
    const ulvo::refptr<Property> play = map->findProperty("/Engine/Deck1/Play");
    qobject_cast<TwoStateTranslator*>(play->translator().get())->toggle(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return render() && on("/Engine/Deck1/PlayState"); }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return render() && host->trackDeckIsPlaying(); }));
    device.stop();
}

} // namespace
