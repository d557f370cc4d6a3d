// Patch XML and part edits: documents read into node arrays and written
// back byte for byte, the reader's edge cases (unknown parts, values that are
// not numbers, sources out of range, binary texts), parameters-only reads,
// and inserting, replacing and deleting parts of a live patch while it renders.
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchxml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::atomic<int> g_made { 0 };
std::atomic<int> g_gone { 0 };

const std::vector<qkParameterInfo>& synthTable()
{
    static const qkParameterTypeString wave("Saw|Square|Sine", -1);
    static const qkParameterTypeInt steps(0, 8);
    static const std::vector<qkParameterInfo> rows = {
        { 0, "Cutoff", 0, 0.5f, "Cutoff", &ZqParameterTypes::P_Percent(), nullptr, 0 },
        { 1, "Wave", 0, 0.0f, "Wave", &wave, nullptr, 0 },
        { 2, "Steps", 0, 0.0f, "Steps", &steps, nullptr, 0 },
        { 3, "Gate", 0, 0.0f, "Gate", &ZqParameterTypes::P_OffOn(), nullptr, 0 },
        { 4, "Label", qkFourCC("text"), 0.0f, nullptr, nullptr, nullptr, 0 },
        { 5, "Shape", qkFourCC("data"), 0.0f, nullptr, nullptr, nullptr, 0 },
    };
    return rows;
}

// A part with four knobs and two data parameters, counted in and out.
class TestSynth : public qkDSP
{
public:
    TestSynth(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
        initParams(synthTable().data(), 4, 6);
        g_made.fetch_add(1);
    }
    ~TestSynth() override { g_gone.fetch_add(1); }
    bool setData(long id, const void* data, long size) override
    {
        if (id != 4 && id != 5)
            return qkDSP::setData(id, data, size);
        m_data[id - 4].assign(static_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
        return true;
    }
    const char* getData(long id, long& size) override
    {
        if (id != 4 && id != 5)
            return qkDSP::getData(id, size);
        size = static_cast<long>(m_data[id - 4].size());
        return size ? m_data[id - 4].data() : nullptr;
    }
    void render(int) noexcept override { ++renders; }
    std::atomic<int> renders { 0 };

private:
    std::string m_data[2];
};

std::unique_ptr<qkDSP> makeSynth(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<TestSynth>(parent, info);
}

const ZqPartFactory& xmlFactory()
{
    static ZqPartFactory factory;
    static const bool filled = [] {
        factory.registerType("Synth", &makeSynth, ZqPartChain::Instrument);
        factory.registerType("Fx", &makeSynth, ZqPartChain::Effect);
        factory.registerType("Arp", &makeSynth, ZqPartChain::MidiEffect);
        factory.registerType("Box", &makeSynth, ZqPartChain::Container);
        return true;
    }();
    (void)filled;
    return factory;
}

std::unique_ptr<ZqPatch> patchOf(const std::string& text)
{
    return ZqPatch::fromText(text.c_str(), static_cast<long>(text.size() + 1), xmlFactory());
}

std::string stateOf(ZqPatch& patch)
{
    long length = 0;
    const char* text = patch.getState(length);
    return text ? std::string(text, static_cast<size_t>(length)) : std::string();
}

std::string partText(const char* type, const char* rest = "")
{
    return std::string("<ZqPart Version='1.0' Type='") + type + "'" + rest;
}

std::vector<std::string> g_log;
void keepLine(const char* text)
{
    g_log.emplace_back(text);
}

bool logged(const std::string& piece)
{
    for (const std::string& line : g_log) {
        if (line.find(piece) != std::string::npos)
            return true;
    }
    return false;
}

class PatchXml : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZqLOGFlush();
        g_log.clear();
        ZqLOGDestination(&keepLine);
        ZqLOGEnable(4);
    }
    void TearDown() override
    {
        ZqLOGDestination(nullptr);
        ZqLOGEnable(0);
    }
};

const std::string kDocument = "<ZqPatch Version='1.0' id='lead'>"
                              "<ZqPart Type='Box' Name='Group' Children='2' Mute='On'>"
                              "<Cutoff>0.25</Cutoff><Wave>Sine</Wave></ZqPart>"
                              "<ZqPart Type='Synth' Name='Lead' id='s1'><Steps>3</Steps><Label>hello</Label>"
                              "<Shape>0A0B</Shape>"
                              "<ZqAssign Source='CC74' Dest='Cutoff' Min='0.1' Max='0.9'/>"
                              "<ZqAssign Source='Keyswitch2' Dest='Gate' Mode='Toggle' SourceValue='0'/>"
                              "<ZqAssign Source='DrumPad16'/></ZqPart>"
                              "<ZqPart Type='Fx'/>"
                              "<Level>0.5</Level><MasterVolume>0.25</MasterVolume>"
                              "<ZqAssign Source='Edit1' Dest='Pan' Mode='Relative' SourceValue='0.75'/>"
                              "<ZqAssign Source='CC20' Name='Wheel'/><KnobName2>Tone</KnobName2></ZqPatch>";

TEST_F(PatchXml, ADocumentIsReadIntoItsPartsAndWrittenBackByteForByte)
{
    const std::unique_ptr<ZqPatch> patch = patchOf(kDocument);
    ASSERT_TRUE(patch);
    ASSERT_EQ(patch->numParts(), 3);
    EXPECT_EQ(patch->getId(), "lead");
    EXPECT_EQ(patch->getPartName(0), "Group");
    EXPECT_EQ(patch->getPartChildren(0), 2);
    EXPECT_TRUE(patch->partMuted(0));
    EXPECT_EQ(patch->getPartId(1), "s1");
    EXPECT_FLOAT_EQ(patch->getPartParameter(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(patch->getPartPointer(0)->getParameter(1), 1.0f); // "Sine"
    EXPECT_FLOAT_EQ(patch->getPartPointer(1)->getParameter(2), 3.0f / 8.0f);
    EXPECT_FLOAT_EQ(patch->getParameter(3), 0.5f);
    EXPECT_FLOAT_EQ(patch->getParameter(73), 0.25f);
    const ZqPatchAssignments& a = patch->assignments();
    ASSERT_NE(a.getFirstAssignment(AssignCC, 74), nullptr);
    EXPECT_FLOAT_EQ(a.getFirstAssignment(AssignCC, 74)->getMax(), 0.9f);
    EXPECT_EQ(a.getFirstAssignment(AssignKeyswitch, 1)->getMode(), ZqAssignment::ModeToggle);
    EXPECT_EQ(a.getFirstAssignment(AssignDrumPad, 15)->getMode(), ZqAssignment::ModeDrumPad);
    EXPECT_EQ(a.getFirstAssignment(AssignCC, 20), nullptr);
    EXPECT_STREQ(a.getAssignmentSourceName(AssignCC, 20), "Wheel");
    EXPECT_STREQ(a.getAssignmentSourceName(AssignEdit, 1), "Tone");
    // The relative knob adds 0.5 around Pan's knob 0.5.
    EXPECT_FLOAT_EQ(patch->getParameter(4), 0.5f);
    EXPECT_FLOAT_EQ(patch->qkDSP::getParameter(4), 1.0f);
    EXPECT_TRUE(logged("  created Synth \"Lead\""));

    const std::string first = stateOf(*patch);
    EXPECT_NE(first.find("<Level>0.5</Level>"), std::string::npos) << first;
    EXPECT_NE(first.find("Source=\"CC74\""), std::string::npos) << first;
    EXPECT_EQ(first.find("SoloActive"), std::string::npos); // the instance's, never written
    EXPECT_EQ(first.find("Source=\"CC7\""), std::string::npos); // default assignments are not written
    const std::unique_ptr<ZqPatch> again = patchOf(first);
    ASSERT_TRUE(again);
    const std::string second = stateOf(*again);
    EXPECT_EQ(first, second);
    const std::unique_ptr<ZqPatch> third = patchOf(second);
    EXPECT_EQ(stateOf(*third), second);
}

TEST_F(PatchXml, TheReaderMendsOrSkipsWhatItCannotTake)
{
    // A second full read, another root and no text change nothing.
    const std::unique_ptr<ZqPatch> patch = patchOf(kDocument);
    EXPECT_FALSE(patch->setState(kDocument.c_str(), static_cast<long>(kDocument.size()), false));
    EXPECT_TRUE(logged("ZqPatch::setState should not be called if parts already exist!"));
    EXPECT_EQ(patch->numParts(), 3);
    EXPECT_FALSE(patchOf("<ZqPart Type='Synth'/>"));
    EXPECT_FALSE(patchOf("no document"));

    const struct {
        const char* what;
        std::string text;
        int parts;
        float cutoff;
        int children;
    } cases[] = {
        { "unknown type", "<ZqPatch><ZqPart Type='Nope' Name='x' Children='1'/><ZqPart Type='Synth'/></ZqPatch>", 1,
            0.5f, 1 - 1 },
        { "not a number", "<ZqPatch><ZqPart Type='Synth'><Cutoff>nan</Cutoff></ZqPart></ZqPatch>", 1, 0.5f, 0 },
        { "infinite", "<ZqPatch><ZqPart Type='Synth'><Cutoff>inf</Cutoff></ZqPart></ZqPatch>", 1, 0.5f, 0 },
        { "huge", "<ZqPatch><ZqPart Type='Synth'><Cutoff>1e30</Cutoff></ZqPart></ZqPatch>", 1, 1.0f, 0 },
        { "below", "<ZqPatch><ZqPart Type='Synth'><Cutoff>-3</Cutoff></ZqPart></ZqPatch>", 1, 0.0f, 0 },
        { "huge children", "<ZqPatch><ZqPart Type='Box' Children='99999'/><ZqPart Type='Synth'/></ZqPatch>", 2, 0.5f,
            1 },
        { "other letter case",
            "<zqpatch><zqpart type='Synth'><Cutoff>0.3</Cutoff><cutoff>0.9</cutoff></zqpart></zqpatch>", 1, 0.3f, 0 },
    };
    for (const auto& c : cases) {
        const std::unique_ptr<ZqPatch> p = patchOf(c.text);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->numParts(), c.parts) << c.what;
        const int last = p->numParts() - 1;
        EXPECT_FLOAT_EQ(p->getPartParameter(last, 0), c.cutoff) << c.what;
        EXPECT_EQ(p->getPartChildren(0), c.children) << c.what;
    }
    EXPECT_TRUE(logged("  failed to create Nope \"x\""));
    EXPECT_EQ(patchOf(cases[0].text)->getPartType(0), "Synth"); // no gap left

    // Sources out of range fail; a name alone names; an odd binary text is read as far as it pairs.
    g_log.clear();
    const std::unique_ptr<ZqPatch> sources = patchOf(
        "<ZqPatch><ZqPart Type='Synth'><Shape>ABC</Shape><ZqAssign Source='CC999' Dest='Cutoff'/>"
        "<ZqAssign Source='Keyswitch33' Dest='Gate'/><ZqAssign Source='Keyswitch32' Dest='Gate' Mode='Trigger'/>"
        "<ZqAssign Source='CC3' Dest='Nothing'/><ZqAssign Source='CC5' Dest='Cutoff' Mode='toggle'/></ZqPart>"
        "<KnobName7>x</KnobName7><CCName131>Pressure</CCName131></ZqPatch>");
    ASSERT_TRUE(sources);
    EXPECT_TRUE(logged("  Assign CC999 to Cutoff - failed!"));
    EXPECT_TRUE(logged("  Assign Keyswitch33 to Gate - failed!"));
    EXPECT_EQ(sources->assignments().getFirstAssignment(AssignKeyswitch, 31)->getMode(), ZqAssignment::ModeTrigger);
    EXPECT_EQ(sources->assignments().getFirstAssignment(AssignCC, 3), nullptr);
    EXPECT_TRUE(logged("  Assign CC3 to Nothing - failed!"));
    // A lower-case mode keeps mode 0; the explicit assignment replaced CC 5's default.
    EXPECT_EQ(sources->assignments().getFirstAssignment(AssignCC, 5)->getMode(), ZqAssignment::ModeNormal);
    EXPECT_FALSE(sources->assignments().getFirstAssignment(AssignCC, 5)->isDefault());
    EXPECT_STREQ(sources->assignments().getAssignmentSourceName(AssignCC, 131), "Pressure");
    long length = 0;
    sources->getPartPointer(0)->getData(5, length);
    EXPECT_EQ(length, 1);
}

TEST_F(PatchXml, NumbersAreWrittenWithTrimmedDecimals)
{
    const struct {
        float value;
        const char* text;
    } rows[] = { { 0.5f, "0.5" }, { 1.0f, "1.0" }, { 0.25f, "0.25" }, { 10.0f, "10." }, { -1.0f, "-1." },
        { 0.123456789f, "0.12345679" }, { 0.0f, "0.0" } };
    for (const auto& row : rows)
        EXPECT_EQ(ZqPatchXml::formatNumber(row.value), row.text);
    EXPECT_EQ(ZqPatchXml::sourceText(AssignEdit, 0), "Edit1");
    int type = -1;
    int index = -1;
    EXPECT_TRUE(ZqPatchXml::parseSource("AutoLane12", type, index));
    EXPECT_EQ(type, AssignAutoLane);
    EXPECT_EQ(index, 11);
    EXPECT_FALSE(ZqPatchXml::parseSource("AutoLane13", type, index));
    EXPECT_FALSE(ZqPatchXml::parseSource("Pedal", type, index));
}

TEST_F(PatchXml, AParametersOnlyReadKeepsLevelAndPanAndResetsTheRest)
{
    const std::unique_ptr<ZqPatch> patch = patchOf(kDocument);
    patch->setParameter(2, 0.9f);
    patch->setParameter(3, 0.3f);
    const std::string text = "<ZqPatch><Level>0.8</Level><Octave>1</Octave></ZqPatch>";
    ASSERT_TRUE(patch->setState(text.c_str(), static_cast<long>(text.size()), true));
    EXPECT_FLOAT_EQ(patch->getParameter(2), 0.5f); // LevelTrim back to its default
    EXPECT_FLOAT_EQ(patch->getParameter(3), 0.3f); // Level kept
    EXPECT_FLOAT_EQ(patch->getParameter(22), ZqParameterTypes::P_Octave().int2value(1));
    EXPECT_EQ(patch->numParts(), 3);
}

// --- part edits ---------------------------------------------------------------------------

std::vector<std::string> typesOf(ZqPatch& patch)
{
    std::vector<std::string> types;
    for (int i = 0; i < patch.numParts(); ++i)
        types.push_back(patch.getPartType(i) + ":" + std::to_string(patch.getPartChildren(i)));
    return types;
}

TEST_F(PatchXml, PartEditsKeepTheTreeConsistent)
{
    using Types = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* document;
        int op; // 0 insert, 1 delete, 2 replace
        int index;
        const char* type;
        Types expected;
    };
    const Case cases[] = {
        { "an instrument before a MIDI effect", "<ZqPatch><ZqPart Type='Arp'/><ZqPart Type='Synth'/></ZqPatch>", 0, 0,
            "Synth", { "Synth:0", "Arp:1", "Synth:0" } },
        { "inside a container", "<ZqPatch><ZqPart Type='Box' Children='1'/><ZqPart Type='Synth'/></ZqPatch>", 0, 1,
            "Fx", { "Box:2", "Fx:0", "Synth:0" } },
        { "appended", "<ZqPatch><ZqPart Type='Synth'/></ZqPatch>", 0, 1, "Fx", { "Synth:0", "Fx:0" } },
        { "a container's child",
            "<ZqPatch><ZqPart Type='Box' Children='2'/><ZqPart Type='Synth'/><ZqPart Type='Fx'/></ZqPatch>", 1, 1,
            nullptr, { "Box:1", "Fx:0" } },
        { "a container",
            "<ZqPatch><ZqPart Type='Box' Children='2'/><ZqPart Type='Synth'/><ZqPart Type='Fx'/></ZqPatch>", 1, 0,
            nullptr, { "Synth:0", "Fx:0" } },
        { "a replaced container child", "<ZqPatch><ZqPart Type='Box' Children='1'/><ZqPart Type='Synth'/></ZqPatch>", 2,
            0, "Box", { "Box:1", "Synth:0" } },
    };
    for (const Case& c : cases) {
        const std::unique_ptr<ZqPatch> patch = patchOf(c.document);
        ASSERT_TRUE(patch) << c.what;
        const std::string text = c.type ? partText(c.type, "/>") : std::string();
        bool done = false;
        if (c.op == 0)
            done = patch->insertPart(c.index, text.c_str(), static_cast<long>(text.size()), true);
        else if (c.op == 1)
            done = patch->deletePart(c.index);
        else
            done = patch->replacePart(c.index, text.c_str(), static_cast<long>(text.size()), true, true);
        EXPECT_TRUE(done) << c.what;
        EXPECT_EQ(typesOf(*patch), c.expected) << c.what;
    }

    const std::unique_ptr<ZqPatch> six = patchOf("<ZqPatch><ZqPart Type='Synth'/><ZqPart Type='Synth'/><ZqPart "
                                                 "Type='Synth'/><ZqPart Type='Synth'/><ZqPart Type='Synth'/><ZqPart "
                                                 "Type='Synth'/></ZqPatch>");
    six->setPartChildren(2, 5);
    EXPECT_EQ(six->getPartChildren(2), 0); // 2 + 5 >= 6: refused
    six->setPartChildren(2, 3);
    EXPECT_EQ(six->getPartChildren(2), 3);
    const std::string fx = partText("Fx", " Name='Echo'><Cutoff>0.75</Cutoff></ZqPart>");
    EXPECT_FALSE(six->setPartParameters(0, fx.c_str(), static_cast<long>(fx.size()), false)); // another type
    EXPECT_FALSE(six->insertPart(7, fx.c_str(), static_cast<long>(fx.size()), true));
    EXPECT_FALSE(six->insertPart(0, "<ZqPart/>", 9, true));
    EXPECT_FALSE(six->insertPart(0, "<ZqPart Type='Nope'/>", 21, true));
    EXPECT_FALSE(six->deletePart(6));

    // Two inserts before the next block both reach the installed array; names and parameters come along.
    ASSERT_TRUE(six->insertPart(0, fx.c_str(), static_cast<long>(fx.size()), true));
    ASSERT_TRUE(six->insertPart(0, fx.c_str(), static_cast<long>(fx.size()), true));
    six->render(64);
    EXPECT_EQ(six->numParts(), 8);
    EXPECT_EQ(six->getPartName(1), "Echo");
    EXPECT_FLOAT_EQ(six->getPartParameter(1, 0), 0.75f);
    EXPECT_EQ(six->findPartByName("Echo"), six->getPartPointer(0));

    // A replaced part's assignments go; the new part's come from its text.
    const std::unique_ptr<ZqPatch> assigned = patchOf(kDocument);
    const std::string synth = partText("Synth", "><ZqAssign Source='CC30' Dest='Cutoff'/></ZqPart>");
    ASSERT_TRUE(assigned->replacePart(1, synth.c_str(), static_cast<long>(synth.size()), true, false));
    EXPECT_EQ(assigned->assignments().getFirstAssignment(AssignCC, 74), nullptr);
    EXPECT_NE(assigned->assignments().getFirstAssignment(AssignCC, 30), nullptr);
    long length = 0;
    const std::unique_ptr<char[]> state = assigned->getPartState(1, length, false);
    ASSERT_TRUE(state);
    EXPECT_NE(std::string(state.get()).find("Source=\"CC30\""), std::string::npos);
}

// Thousands of edits on the idle side while another thread renders: every
// part made is destroyed exactly once.
TEST_F(PatchXml, EditsDuringRendersDestroyEachPartOnce)
{
    ZqLOGEnable(0);
    const int madeBefore = g_made.load();
    const int goneBefore = g_gone.load();
    {
        const std::unique_ptr<ZqPatch> patch = patchOf("<ZqPatch><ZqPart Type='Synth'/><ZqPart Type='Fx'/></ZqPatch>");
        std::atomic<bool> stop { false };
        std::thread audio([&] {
            while (!stop.load())
                patch->render(32);
        });
        const std::string synth = partText("Synth", "><Cutoff>0.2</Cutoff></ZqPart>");
        const long size = static_cast<long>(synth.size());
        for (int round = 0; round < 10000; ++round) {
            bool ok = true;
            switch (round % 4) {
            case 0:
                ok = patch->insertPart(round % (patch->numParts() + 1), synth.c_str(), size, true);
                break;
            case 1:
                ok = patch->replacePart(0, synth.c_str(), size, true, false);
                break;
            case 2:
                ok = patch->numParts() > 1 ? patch->deletePart(patch->numParts() - 1) : true;
                break;
            default:
                ok = patch->setPartParameters(0, synth.c_str(), size, false);
                patch->idle();
                break;
            }
            ASSERT_TRUE(ok) << round;
        }
        stop = true;
        audio.join();
    }
    EXPECT_EQ(g_made.load() - madeBefore, g_gone.load() - goneBefore);
}

} // namespace
