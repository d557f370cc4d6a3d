#include "effectstestsupport.h"

#include "state/translators/normalizedfloattranslator.h"

#include <memory>
#include <stdexcept>

namespace
{

using namespace effectstest;

// What every probe algorithm was asked to do, in order, by deck.
struct Journal {
    std::vector<std::string> lines;
    void add(int deck, const std::string& what) { lines.push_back(std::to_string(deck) + " " + what); }
    std::size_t count(const std::string& line) const
    {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

std::string number(float v)
{
    return QString::number(static_cast<double>(v), 'g', 3).toStdString();
}

class ProbeAlgo : public ZqEffect
{
public:
    ProbeAlgo(Journal& journal, int deck)
        : ZqEffect({ { "Fixed", 0.0f, &P_Percent() }, { "Level", 0.2f, &P_Percent() }, { "Rate", 0.5f, &P_Percent() } },
            nullptr, nullptr)
        , m_journal(journal)
        , m_deck(deck)
    {
    }
    void setParameter(long index, float value) override
    {
        ZqEffect::setParameter(index, value);
        m_journal.add(m_deck, "set " + std::to_string(index) + " " + number(value));
    }
    bool setData(long id, const void*, long length) override
    {
        m_journal.add(m_deck, "data " + std::to_string(id) + " " + std::to_string(length));
        return true;
    }
    void idle() override { m_journal.add(m_deck, "idle"); }
    void reset(qkStreamInfo* info) noexcept override
    {
        ZqEffect::reset(info);
        m_journal.add(m_deck, "reset");
    }
    void resetState() noexcept override { m_journal.add(m_deck, "resetState"); }
    void resetDezip() noexcept override { m_journal.add(m_deck, "resetDezip"); }
    void render(float** in, float** out, long frames, long&, long offset) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
        m_journal.add(m_deck, "render");
    }

private:
    Journal& m_journal;
    const int m_deck;
};

class ProbeEffect : public VantorEffect
{
public:
    ProbeEffect(Slot& slot, Journal& journal, bool synced, bool nullAlgo = false)
        : VantorEffect(slot.node.get(), "DSP", slot.map.get(), "Probe", synced)
        , m_journal(journal)
        , m_nullAlgo(nullAlgo)
    {
    }
    void init() override
    {
        int deck = 0;
        createDsps([&]() -> std::unique_ptr<ZqEffect> {
            if (m_nullAlgo)
                return nullptr;
            return std::make_unique<ProbeAlgo>(m_journal, deck++);
        });
        bridgeLastAlgo();
        setSyncParameterIndex(2);
        _setParameter(0, 0.7f);
        m_journal.lines.push_back("wrap");
        (void)_wrapParam(1, "Level",
            NormalizedFloatTranslator::createInitialState(0.2f, 0.2f, 0.0f, 100.0f, -1.0f, "%.0f %%", 0),
            Observe | Listed, 11);
        m_journal.lines.push_back("announce");
        forceStateChanged(false);
    }
    void setupStandardSmartControls() override { (void)setupStandardParameterRouting("Knob1", "Level"); }
    qkDSP* bridged() const { return ZqParamWrapper::dsp.load(); }
    ProbeAlgo* algo(unsigned int deck) const { return static_cast<ProbeAlgo*>(effectDsp(deck)->algo()); }

private:
    Journal& m_journal;
    const bool m_nullAlgo;
};

TEST(VantorEffect, InitBuildsOneBlockPerDeckBridgesTheLastAndLeavesAllInactive)
{
    Slot slot(3);
    Journal journal;
    ulvo::refptr<ProbeEffect> effect(new ProbeEffect(slot, journal, true));
    EXPECT_EQ(effect->typeID(), QStringLiteral("Probe"));
    EXPECT_EQ(effect->deckCount(), 3);
    EXPECT_EQ(effect->numberOfDsps(), 0u);
    effect->init();

    ASSERT_EQ(effect->numberOfDsps(), 3u);
    EXPECT_EQ(effect->bridged(), effect->algo(2));
    EXPECT_EQ(effect->dsp(3), nullptr);
    // The fixed value reaches every deck before the parameters are wrapped;
    // the wrapped value equals the algorithms' and the re-announcement sends nothing new.
    const std::vector<std::string> expected { "0 set 0 0.7", "1 set 0 0.7", "2 set 0 0.7", "wrap", "announce" };
    EXPECT_EQ(journal.lines, expected);
    for (unsigned int d = 0; d < 3; ++d) {
        EXPECT_FALSE(effect->dsp(d)->isActive()) << d;
        EXPECT_TRUE(effect->effectDsp(d)->resetPending()) << d;
        EXPECT_FLOAT_EQ(effect->algo(d)->getParameter(1), 0.2f);
    }
    EXPECT_TRUE(slot.map->findProperty("/Slot1/DSP/Level"));
    effect->cleanForDestruction(true);
}

TEST(VantorEffect, ParameterChangesReachEveryDeckOnceAndEqualValuesSendNothing)
{
    Slot slot(2);
    Journal journal;
    ulvo::refptr<ProbeEffect> effect(new ProbeEffect(slot, journal, true));
    effect->init();
    journal.lines.clear();

    setNormalized(slot.map.get(), "/Slot1/DSP/Level", 0.9f);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "0 set 1 0.9", "1 set 1 0.9" }));
    journal.lines.clear();
    effect->_setParameter(1, 0.9f);
    EXPECT_TRUE(journal.lines.empty());

    // Data goes to the bridged algorithm only.
    effect->_setData(49, QStringLiteral("ab"));
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "1 data 49 2" }));
    journal.lines.clear();

    effect->setNormalizedRate(0.25f);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "0 set 2 0.25", "1 set 2 0.25" }));
    journal.lines.clear();
    effect->setNormalizedRate(0.25f);
    EXPECT_TRUE(journal.lines.empty());

    effect->idle();
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "0 idle", "1 idle" }));
    effect->cleanForDestruction(true);
}

TEST(VantorEffect, TheRateReachesOnlyASyncedEffectWithASyncParameter)
{
    Slot slot(2);
    Journal journal;
    ulvo::refptr<ProbeEffect> unsynced(new ProbeEffect(slot, journal, false));
    unsynced->init();
    journal.lines.clear();
    unsynced->setNormalizedRate(0.1f);
    EXPECT_TRUE(journal.lines.empty());
    unsynced->cleanForDestruction(true);

    Slot other(2);
    ulvo::refptr<ProbeEffect> synced(new ProbeEffect(other, journal, true));
    synced->init();
    synced->setSyncParameterIndex(-1);
    journal.lines.clear();
    synced->setNormalizedRate(0.1f);
    EXPECT_TRUE(journal.lines.empty());
    synced->cleanForDestruction(true);
}

TEST(VantorEffect, ReactivationResetsDezipAndStateBeforeTheNextRender)
{
    Slot slot(2);
    Journal journal;
    ulvo::refptr<ProbeEffect> effect(new ProbeEffect(slot, journal, true));
    effect->init();
    qkStreamInfo info = stream(44100.0f, 120.0);
    for (unsigned int d = 0; d < 2; ++d)
        effect->dsp(d)->reset(&info);
    const Stereo in = constant(0.25f, 64);

    setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    EXPECT_TRUE(effect->dsp(0)->isActive());
    EXPECT_TRUE(effect->dsp(1)->isActive());
    // The deactivation of init is still pending on the first block.
    journal.lines.clear();
    (void)renderBlocks(*effect->dsp(0), info, in, 64);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "0 resetDezip", "0 resetState", "0 render" }));
    journal.lines.clear();
    (void)renderBlocks(*effect->dsp(0), info, in, 64);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "0 render" }));

    setOn(slot.map.get(), "/Slot1/DSP/Active", false);
    EXPECT_FALSE(effect->dsp(0)->isActive());
    setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    journal.lines.clear();
    const Stereo out = renderBlocks(*effect->dsp(0), info, in, 64);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "0 resetDezip", "0 resetState", "0 render" }));
    EXPECT_EQ(out.left, in.left);

    // setActive switches the blocks and leaves the property.
    effect->setActive(false);
    EXPECT_FALSE(effect->dsp(1)->isActive());
    EXPECT_TRUE(qobject_cast<TwoStateTranslator*>(translatorAt(slot.map.get(), "/Slot1/DSP/Active").get())->state());
    effect->cleanForDestruction(true);
}

TEST(VantorEffect, ABlockNotPreparedForTheStreamWritesSilence)
{
    Slot slot(1);
    Journal journal;
    ulvo::refptr<ProbeEffect> effect(new ProbeEffect(slot, journal, true));
    effect->init();
    const Stereo in = constant(0.5f, 256);
    qkStreamInfo info = stream(44100.0f, 120.0, 128);
    // Never reset: zeros.
    Stereo out = renderBlocks(*effect->dsp(0), info, in, 256);
    EXPECT_EQ(out.left, std::vector<float>(256, 0.0f));
    // Prepared for 128 frames, handed 256: zeros; 128: rendered.
    effect->dsp(0)->reset(&info);
    out = renderBlocks(*effect->dsp(0), info, in, 256);
    EXPECT_EQ(out.right, std::vector<float>(256, 0.0f));
    out = renderBlocks(*effect->dsp(0), info, in, 128);
    EXPECT_EQ(out.right, in.right);
    effect->cleanForDestruction(true);
}

TEST(VantorEffect, AChainNarrowerThanStereoPassesThroughTheChannelsItHas)
{
    Slot slot(1);
    Journal journal;
    ulvo::refptr<ProbeEffect> effect(new ProbeEffect(slot, journal, true));
    effect->init();
    qkStreamInfo info = stream(44100.0f, 120.0, 128);
    effect->dsp(0)->reset(&info);
    setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    const struct {
        unsigned int numIn;
        unsigned int numOut;
        std::vector<float> left;
        std::vector<float> right; // beyond numOut: never written
    } rows[] = {
        { 1, 1, std::vector<float>(64, 0.5f), std::vector<float>(64, 0.9f) },
        { 2, 1, std::vector<float>(64, 0.5f), std::vector<float>(64, 0.9f) },
        { 0, 1, std::vector<float>(64, 0.0f), std::vector<float>(64, 0.9f) },
        { 1, 2, std::vector<float>(64, 0.5f), std::vector<float>(64, 0.0f) },
        { 0, 0, std::vector<float>(64, 0.9f), std::vector<float>(64, 0.9f) },
    };
    for (const auto& row : rows) {
        Stereo in = constant(0.5f, 64);
        in.right.assign(64, 0.25f);
        Stereo out = constant(0.9f, 64);
        float* i[2] = { in.left.data(), in.right.data() };
        float* o[2] = { out.left.data(), out.right.data() };
        journal.lines.clear();
        long status = 0;
        effect->dsp(0)->audio(row.numIn, i, row.numOut, o, 64, status, 0);
        EXPECT_EQ(out.left, row.left) << row.numIn << " in, " << row.numOut << " out";
        EXPECT_EQ(out.right, row.right) << row.numIn << " in, " << row.numOut << " out";
        EXPECT_EQ(journal.count("0 render"), 0u);
    }
    effect->cleanForDestruction(true);
}

TEST(VantorEffect, WithoutDecksOnlyActiveExists)
{
    Slot slot(0);
    Journal journal;
    ulvo::refptr<ProbeEffect> effect(new ProbeEffect(slot, journal, true));
    effect->init();
    EXPECT_EQ(effect->numberOfDsps(), 0u);
    EXPECT_EQ(effect->bridged(), nullptr);
    const std::vector<ulvo::refptr<Property>> listed = effect->listedProperties();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front()->path(), "/Slot1/DSP/Active");
    effect->idle();
    effect->setActive(true);
    effect->setNormalizedRate(0.3f);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "wrap", "announce" }));
    effect->cleanForDestruction(true);
}

TEST(VantorEffect, ANullAlgorithmIsRefused)
{
    Slot slot(2);
    Journal journal;
    ulvo::refptr<ProbeEffect> effect(new ProbeEffect(slot, journal, true, true));
    try {
        effect->init();
        ADD_FAILURE() << "init accepted a null algorithm";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "virtual void VantorEffectDsp::checkForValidDsp(qkDSP *)Called without Dsp!!!");
    }
    effect->cleanForDestruction(true);
}

TEST(VantorEffect, StandardRoutingWritesTheSlotsParameterIds)
{
    Slot slot(1);
    Journal journal;
    ulvo::refptr<ProbeEffect> effect(new ProbeEffect(slot, journal, true));
    effect->init();
    effect->setupStandardSmartControls();
    EXPECT_EQ(slot.routing("Knob1"), QStringLiteral("Level"));
    EXPECT_TRUE(effect->setupStandardParameterRouting("Button1", "Active"));
    EXPECT_EQ(slot.routing("Button1"), QStringLiteral("Active"));
    EXPECT_FALSE(effect->setupStandardParameterRouting("Knob9", "Level"));
    effect->cleanForDestruction(true);
}

} // namespace
