// The learn node over a real learner on this thread: its properties as they
// start, the filters the modes give, restarts, the reports shown in the
// information block, the user's choices and corrections sent back, and no
// echo of the node's own writes.
#include "assignments/AssignmentModels.h"
#include "assignments/midilearncontrol.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace midilearncontroltest
{

using ulvoAssignments::Midi::LearnResult;
using ulvoAssignments::Midi::MidiLearn;
using ulvoAssignments::Midi::MidiLearnControl;

namespace
{

struct Rig {
    Rig()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        ulvoAssignments::initialize();
        map->captureIdleThreadId();
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        control = ulvo::refptr<MidiLearnControl>(new MidiLearnControl(client.get(), "Learner", map.get(), true));
    }
    ~Rig()
    {
        control->setLearner(nullptr);
        pump();
        control->cleanForDestruction(true);
        client->cleanForDestruction(true);
    }
    MidiLearn* attach()
    {
        auto* learner = new MidiLearn(QStringLiteral("/Client"), nullptr);
        QObject::connect(learner, &MidiLearn::newAnalysis, [this](const LearnResult& r) { reports.push_back(r); });
        control->setLearner(learner);
        pump();
        return learner;
    }
    static void pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    Translator* translator(const char* name) const
    {
        const ulvo::refptr<Property> property = map->findProperty(std::string("/Client/Learner/") + name);
        return property ? property->translator().get() : nullptr;
    }
    QString text(const char* name) const
    {
        Translator* t = translator(name);
        return t ? t->string() : QStringLiteral("<none>");
    }
    void set(const char* name, const char* value)
    {
        if (auto* list = dynamic_cast<StringListTranslator*>(translator(name)))
            list->setString(QString::fromUtf8(value));
        pump();
    }
    void toggle(const char* name, bool on)
    {
        if (auto* two = dynamic_cast<TwoStateTranslator*>(translator(name)))
            two->toggle(on);
        pump();
    }
    QStringList entries(const char* name) const
    {
        auto* list = dynamic_cast<StringListTranslator*>(translator(name));
        return list ? list->getQStringList() : QStringList { "<none>" };
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<MidiLearnControl> control;
    std::vector<LearnResult> reports;
};

ulvoMidiMessage message(int status, int data1, int data2)
{
    return ulvoMidiMessage(
        static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2), 0.0);
}

} // namespace

TEST(MidiLearnControl, StartsOffAndSetsTheLearnersFilterByMode)
{
    Rig rig;
    EXPECT_EQ(rig.text("Enable"), "Off");
    EXPECT_EQ(rig.text("EnableAdvancedLearn"), "ON");
    EXPECT_EQ(rig.text("ControlMainType"), "None");
    EXPECT_TRUE(rig.entries("ControlSubType").isEmpty());
    for (const char* name : { "Channel", "Index", "LSBIndex" })
        EXPECT_EQ(rig.text(name), "-1") << name;
    EXPECT_FALSE(rig.control->isActive());

    MidiLearn* learner = rig.attach();
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_TRUE(learner->advancedLearnMode());
    rig.set("Enable", "NoteAndChannel");
    EXPECT_TRUE(rig.control->isActive());
    EXPECT_EQ(learner->filter(), 0x90);
    EXPECT_EQ(rig.reports.size(), 2u);
    EXPECT_EQ(rig.text("CurrentStage"), "UnAnalyzed");
    EXPECT_EQ(rig.text("Channel"), "0");
    EXPECT_EQ(rig.text("ControlMainType"), "None");
    rig.set("Enable", "CCAndChannel");
    EXPECT_EQ(learner->filter(), 0xB0);
    rig.set("Enable", "Full");
    EXPECT_EQ(learner->filter(), 0);
    const std::size_t before = rig.reports.size();
    rig.set("Enable", "Off");
    EXPECT_FALSE(rig.control->isActive());
    EXPECT_EQ(rig.reports.size(), before);

    rig.toggle("Reset", true);
    EXPECT_EQ(rig.text("Reset"), "OFF");
    EXPECT_EQ(rig.reports.size(), before + 1);
    EXPECT_EQ(rig.text("Name"), "");
}

TEST(MidiLearnControl, ShowsReportsAndSendsTheUsersChoicesBack)
{
    Rig rig;
    MidiLearn* learner = rig.attach();
    rig.set("Enable", "Full");
    learner->midi(message(0x90, 36, 127));
    learner->midi(message(0x80, 36, 0));
    Rig::pump();
    EXPECT_EQ(rig.text("CurrentMsgType"), "Note");
    EXPECT_EQ(rig.text("ControlMainType"), "Button");
    EXPECT_EQ(rig.text("ControlSubType"), "Button");
    EXPECT_EQ(rig.entries("ControlSubType"), (QStringList { "None", "Button", "Pad" }));
    EXPECT_EQ(rig.text("CurrentStage"), "IsNote");
    EXPECT_EQ(rig.text("Index"), "36");
    learner->midi(message(0x90, 36, 60));
    Rig::pump();
    EXPECT_EQ(rig.text("HasVelocity"), "Yes");
    EXPECT_EQ(rig.text("ControlSubType"), "Pad");

    // Control changes: a fader finishes, a unipolar knob stores its names.
    rig.toggle("Reset", true);
    learner->midi(message(0xB0, 7, 1));
    learner->midi(message(0xB0, 7, 2));
    Rig::pump();
    EXPECT_EQ(rig.text("CurrentMsgType"), "CC");
    rig.set("ControlMainType", "Fader");
    EXPECT_EQ(learner->result().stage, MidiLearn::Finished);
    rig.set("ControlMainType", "Knob");
    EXPECT_EQ(rig.entries("ControlSubType"), (QStringList { "None", "Unipolar", "Bipolar", "Endless" }));
    rig.set("ControlSubType", "Unipolar");
    EXPECT_STREQ(learner->result().controlMainType, "Knob");
    EXPECT_STREQ(learner->result().controlSubType, "Unipolar");
    EXPECT_EQ(learner->result().stage, MidiLearn::Finished);

    // A correction in the block reaches the learner; the block's own
    // writes for a report do not come back.
    rig.toggle("Invert", true);
    EXPECT_TRUE(learner->result().invert);
    const std::size_t before = rig.reports.size();
    learner->midi(message(0xB0, 7, 3));
    Rig::pump();
    EXPECT_EQ(rig.reports.size(), before + 1); // an echo would send the result back, and so on
    EXPECT_TRUE(learner->result().invert);

    rig.set("ControlSubType", "Endless");
    EXPECT_EQ(learner->result().stage, MidiLearn::AnalyzeEncoder);
    EXPECT_TRUE(learner->result().encoderAnalysis);
}

TEST(MidiLearnControl, CutsNamesToThirtyOneBytesWithoutSplittingACharacter)
{
    char out[LearnResult::kNameBytes];
    MidiLearnControl::copyName(QString(40, QLatin1Char('a')), out);
    EXPECT_EQ(std::string(out), std::string(31, 'a'));
    // 15 two-byte characters are 30 bytes; the 16th would end at byte 32.
    MidiLearnControl::copyName(QString(16, QChar(0x00E9)), out);
    EXPECT_EQ(std::strlen(out), 30u);
    MidiLearnControl::copyName(QStringLiteral("Knob"), out);
    EXPECT_STREQ(out, "Knob");
}

} // namespace midilearncontroltest
