// The part registry: its rows, the first fill, categories, the MIDI flags a
// chain gets, and types whose classes have not landed.
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

class DoubleSynth : public ZqPart
{
public:
    DoubleSynth(qkDSP_Parent* parent, qkStreamInfo* info)
        : ZqPart(parent, info)
    {
    }
};

std::unique_ptr<qkDSP> makeDouble(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<DoubleSynth>(parent, info);
}

std::string s_factoryLog;
void keepFactoryLine(const char* text)
{
    s_factoryLog += text;
    s_factoryLog += '\n';
}

TEST(PartFactory, TheFullRegistryHasItsRowsInTableOrder)
{
    ZqPartFactory factory(&ZqPartFactory::registerAllParts);
    EXPECT_EQ(factory.partCategory("LoopAutomator"), -1); // not filled before the first create
    ZqPartChain chain;
    factory.create(&chain, "ZqPart", nullptr, nullptr);
    ASSERT_NE(chain.part, nullptr);
    EXPECT_EQ(chain.category, ZqPartChain::Effect);
    EXPECT_FALSE(chain.receivesMidi);
    EXPECT_FALSE(chain.isMidiPart);
    EXPECT_STREQ(chain.type, "ZqPart");

    const auto& rows = factory.rows();
    ASSERT_EQ(rows.size(), 112u);
    EXPECT_EQ(rows.front().name, "ZqPart");
    EXPECT_EQ(rows[90].name, "DJRiser");
    EXPECT_EQ(rows.back().name, "TuningScales");
    std::set<std::string> names;
    int perCategory[5] = {};
    for (const auto& row : rows) {
        names.insert(row.name);
        ASSERT_GE(row.category, 0);
        ASSERT_LE(row.category, 4);
        ++perCategory[row.category];
    }
    EXPECT_EQ(names.size(), 112u);
    for (int count : perCategory)
        EXPECT_GT(count, 0);

    struct Category {
        const char* name;
        int category;
    };
    for (const Category& row : { Category { "LoopAutomator", 1 }, Category { "Arpeggiator", 1 },
             Category { "DJSampler", 0 }, Category { "AmpSimulator", 3 }, Category { "TuningReference", 2 },
             Category { "Delay", 4 }, Category { "delay", -1 }, Category { "ZqMidiPart", -1 } })
        EXPECT_EQ(factory.partCategory(row.name), row.category) << row.name;
    EXPECT_EQ(factory.partCategory(nullptr), -1);
}

TEST(PartFactory, NamesWithoutALandedClassOrInAnotherCaseFailToCreate)
{
    ZqPartFactory& factory = ZqPartFactory::builtIn();
    ZqLOGDestination(&keepFactoryLine);
    for (const char* name : { "delay", "zqpart", "NoSuchPart" }) {
        ZqPartChain chain;
        factory.create(&chain, name, nullptr, nullptr);
        EXPECT_EQ(chain.part, nullptr) << name;
        EXPECT_EQ(chain.type, nullptr) << name;
    }
    // Every built-in name has its class now: a registry of its own holds one without.
    ZqPartFactory unbuilt;
    unbuilt.registerType("Unbuilt", nullptr, 4);
    ZqPartChain chain;
    unbuilt.create(&chain, "Unbuilt", nullptr, nullptr);
    EXPECT_EQ(chain.part, nullptr);
    ZqLOGDestination(nullptr);
    EXPECT_NE(s_factoryLog.find("failed to create \"delay\": no such part type"), std::string::npos) << s_factoryLog;
    EXPECT_NE(s_factoryLog.find("failed to create \"Unbuilt\": its class is not built yet"), std::string::npos);
    // The riser and its sound parts, which the riser patch names, stay known.
    for (const char* name : { "DJRiser", "RiserSynth", "Drop", "VacuumDelay", "StereoReverb" })
        EXPECT_TRUE(factory.knows(name)) << name;
    ZqPartChain riser;
    factory.create(&riser, "DJRiser", nullptr, nullptr);
    EXPECT_NE(riser.part, nullptr);
    EXPECT_TRUE(riser.receivesMidi);
    EXPECT_TRUE(riser.isMidiPart);
}

TEST(PartFactory, TheAlternativeRegistryAndDoublesRegisteredByTests)
{
    ZqPartFactory factory(&ZqPartFactory::registerTarkelParts);
    ZqPartChain midi;
    factory.create(&midi, "ZqMidiPart", nullptr, nullptr);
    ASSERT_NE(midi.part, nullptr);
    EXPECT_NE(dynamic_cast<ZqMidiPart*>(midi.part.get()), nullptr);
    EXPECT_EQ(midi.category, ZqPartChain::MidiEffect);
    EXPECT_EQ(factory.rows().size(), 74u);
    EXPECT_EQ(factory.partCategory("LoopAutomator"), 0);
    EXPECT_EQ(factory.partCategory("Sampler"), -1);

    // A double under a landed-later name; the first row of a name wins.
    factory.registerType("Sampler", &makeDouble, ZqPartChain::Instrument);
    factory.registerType("Sampler", nullptr, ZqPartChain::Effect);
    factory.registerType("sampler", &makeDouble, ZqPartChain::Effect);
    ZqPartChain sampler;
    factory.create(&sampler, "Sampler", nullptr, nullptr);
    ASSERT_NE(sampler.part, nullptr);
    EXPECT_EQ(sampler.category, ZqPartChain::Instrument);
    EXPECT_TRUE(sampler.receivesMidi);
    EXPECT_FALSE(sampler.isMidiPart);
    EXPECT_EQ(factory.partCategory("sampler"), ZqPartChain::Effect);

    ZqPartFactory minimal(&ZqPartFactory::registerMinimalZqParts);
    ASSERT_EQ(minimal.rows().size(), 1u);
    EXPECT_FALSE(minimal.knows("DJRiser"));
}

TEST(PartFactory, TheFirstFillRunsOnceWhenThreadsCreateAtOnce)
{
    ZqPartFactory factory(&ZqPartFactory::registerAllParts);
    std::atomic<int> made { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            ZqPartChain chain;
            factory.create(&chain, "ZqPart", nullptr, nullptr);
            if (chain.part)
                ++made;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(made.load(), 8);
    EXPECT_EQ(factory.rows().size(), 112u);
}

TEST(PartChain, KnobPositionsAndTheNodeWalk)
{
    ZqPartChain chain;
    chain.part = std::make_unique<ZqPart>(nullptr, nullptr);
    chain.muted = true;
    chain.initKnobPositions();
    EXPECT_EQ(chain.numParameters, 0);
    EXPECT_EQ(chain.knobPositions[0].value, 1.0f);
    EXPECT_EQ(chain.knobPositions[1].value, 0.0f);
    EXPECT_STREQ(PI_Mute.name, "Mute/Bypass");
    EXPECT_STREQ(PI_Solo.name, "Solo");

    // 0 { 1 { 2 } 3 } 4
    std::vector<ZqPartChainNode> nodes(5);
    nodes[0].children = 3;
    nodes[1].children = 1;
    std::vector<int> children;
    ZqPartChainNode::forEachChild(nodes.data(), 5, 0, [&](int j) { children.push_back(j); });
    EXPECT_EQ(children, (std::vector<int> { 1, 3 }));
    // A count that claims more entries than follow stops at the end.
    nodes[3].children = 9;
    children.clear();
    ZqPartChainNode::forEachChild(nodes.data(), 5, 3, [&](int j) { children.push_back(j); });
    EXPECT_EQ(children, (std::vector<int> { 4 }));

    // A copy never owns what it points at.
    ZqPartChainNode owner(new ZqPartChain);
    ZqPartChainNode copy;
    copy = owner;
    EXPECT_FALSE(copy.ownsChain);
    EXPECT_EQ(copy.chain, owner.chain);
}

TEST(PlainPart, PassesAudioThroughAndClearsTheSilentOutputFlag)
{
    ZqPart part(nullptr, nullptr);
    float samples[4] = { 1, 2, 3, 4 };
    float* channels[2] = { samples, samples };
    long flags = qkDSP::kFlagOutputSilent;
    part.render(channels, channels, 4, flags, 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(samples[2], 3.0f);
    flags = qkDSP::kFlagInputsSilent | qkDSP::kFlagOutputSilent;
    part.render(channels, channels, 4, flags, 0);
    EXPECT_EQ(flags, qkDSP::kFlagInputsSilent | qkDSP::kFlagOutputSilent);
}

} // namespace
