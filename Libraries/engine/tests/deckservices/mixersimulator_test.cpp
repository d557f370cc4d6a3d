// The mixer simulator's node over a real state map: its channel count from
// the command line, its properties and the unique channel assignments.
#include "engine/hardwaremixer/mixersimulator.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(MixerSimulator, ReadsTheChannelCountFromTheCommandLine)
{
    struct Row {
        QStringList arguments;
        std::optional<int> channels;
        bool valid;
    };
    const QString program = QStringLiteral("Solvane");
    for (const Row& row : {
             Row { { program }, std::nullopt, true },
             Row { { program, "-simulateMixer", "2" }, 2, true },
             Row { { program, "-noSplashScreen", "-simulateMixer", "4" }, 4, true },
             Row { { program, "-simulateMixer", "1", "-simulateMixer", "9" }, 1, true },
             Row { { program, "-simulateMixer", "0" }, 0, false },
             Row { { program, "-simulateMixer", "5" }, 5, false },
             Row { { program, "-simulateMixer", "two" }, 0, false },
             Row { { program, "-simulateMixer" }, 0, false },
             Row { { program, "-simulatemixer", "2" }, std::nullopt, true },
         }) {
        const std::optional<int> channels = MixerSimulator::requestedChannels(row.arguments);
        EXPECT_EQ(channels, row.channels) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(!channels || MixerSimulator::isValidChannelCount(*channels), row.valid)
            << row.arguments.join(' ').toStdString();
    }
}

struct Simulator {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<MixerSimulator> simulator;
    explicit Simulator(int channels)
    {
        map->captureIdleThreadId();
        simulator = ulvo::refptr<MixerSimulator>(new MixerSimulator(map.get(), channels));
    }
    QString text(int channel) const
    {
        const ulvo::refptr<Property> p = map->findProperty("/Mixer/ChannelAssignment" + std::to_string(channel));
        return p ? StringTranslator::stringFromState(p->state()) : QStringLiteral("<missing>");
    }
    void assign(int channel, const QString& text) const
    {
        const ulvo::refptr<Property> p = map->findProperty("/Mixer/ChannelAssignment" + std::to_string(channel));
        const ulvo::refptr<Translator> t = p->translator();
        qobject_cast<StringTranslator*>(t.get())->setString(text);
    }
};

TEST(MixerSimulator, PublishesTheCountAndOneEmptyAssignmentPerChannel)
{
    const Simulator two(2);
    const ulvo::refptr<Property> count = two.map->findProperty("/Mixer/NumberOfChannels");
    ASSERT_TRUE(count);
    EXPECT_EQ(IntegerTranslator::getValueFromState(count->state()), 2);
    EXPECT_EQ(two.text(1), "");
    EXPECT_EQ(two.text(2), "");
    EXPECT_FALSE(two.map->findProperty("/Mixer/ChannelAssignment3"));
    EXPECT_EQ(two.simulator->channels(), 2);
}

TEST(MixerSimulator, KeepsEveryAssignmentOnOneChannel)
{
    const Simulator four(4);
    four.assign(3, "Deck 1");
    four.assign(2, "Deck 2");
    four.assign(1, "Deck 1");
    EXPECT_EQ(four.text(1), "Deck 1");
    EXPECT_EQ(four.text(3), "") << "the channel that held it lets it go";
    EXPECT_EQ(four.text(2), "Deck 2");
    // An empty text clears nothing else; letter case makes another text.
    four.assign(1, "");
    EXPECT_EQ(four.text(2), "Deck 2");
    four.assign(1, "deck 2");
    EXPECT_EQ(four.text(1), "deck 2");
    EXPECT_EQ(four.text(2), "Deck 2");
}

} // namespace
