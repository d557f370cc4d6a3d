// The voice pool: allocation, stealing by priority, the CPU guard's limit,
// a user's own limit, and parts whose voice state does not fit a block.
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqvoice.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace
{

// A voice user that counts what the manager asks of it; with `releases` its
// killVoice only starts a release (the voice stays allocated).
class CountingUser : public ZqVoiceUser
{
public:
    explicit CountingUser(ZqVoiceManager& manager, bool releases = false)
        : m_releases(releases)
    {
        initVoiceList(nullptr, &manager);
    }
    void stealVoice(ZqVoice* voice) noexcept override
    {
        ++stolen;
        ZqVoiceUser::stealVoice(voice);
    }
    void killVoice(ZqVoice* voice, float* report) noexcept override
    {
        ++killed;
        if (m_releases)
            voice->state = 1;
        else
            ZqVoiceUser::killVoice(voice, report);
    }
    int stolen = 0;
    int killed = 0;

private:
    const bool m_releases;
};

TEST(Voices, NewManagerAndItsLimits)
{
    ZqVoiceManager manager;
    EXPECT_EQ(manager.getCurrentPolyphony(), 0);
    EXPECT_EQ(manager.getMaxPolyphony(), 1024);
    EXPECT_EQ(manager.blockBytes(), ZqVoiceManager::kDefaultVoiceBytes);
    manager.setMaxPolyphony(2000);
    EXPECT_EQ(manager.getMaxPolyphony(), 1024);
    manager.setMaxPolyphony(8);
    EXPECT_EQ(manager.getMaxPolyphony(), 8);
}

TEST(Voices, ALimitOfTwoStealsTheNewerOfTwoEqualVoices)
{
    ZqVoiceManager manager;
    manager.setMaxPolyphony(2);
    CountingUser first(manager);
    CountingUser second(manager);
    ZqVoice* older = first.allocVoice(0, nullptr);
    ZqVoice* newer = second.allocVoice(0, nullptr);
    ASSERT_TRUE(older && newer);
    CountingUser third(manager);
    ZqVoice* taken = third.allocVoice(0, nullptr);
    EXPECT_EQ(taken, newer);
    EXPECT_EQ(second.stolen, 1);
    EXPECT_EQ(second.numVoices(), 0);
    EXPECT_EQ(taken->owner, &third);
    EXPECT_FLOAT_EQ(taken->priority, ZqVoiceManager::MAX_PRIO);
    EXPECT_EQ(manager.getCurrentPolyphony(), 2);

    // A freed block is the next one handed out.
    third.killVoice(taken, nullptr);
    EXPECT_EQ(manager.getCurrentPolyphony(), 1);
    EXPECT_EQ(second.allocVoice(0, nullptr), taken);
}

TEST(Voices, TheCpuGuardTakesAtMostOneVoicePerBlock)
{
    struct Row {
        int voices;
        bool limit;
        bool kill;
        bool releases;
        int expectedLimit;
    };
    const Row rows[] = {
        { 20, true, false, false, 19 },
        { 20, true, true, true, 20 },
        { 20, true, true, false, 19 },
        { 12, true, false, false, 16 },
        { 20, false, false, false, 1024 },
    };
    for (const Row& row : rows) {
        ZqVoiceManager manager;
        CountingUser user(manager, row.releases);
        for (int i = 0; i < row.voices; ++i)
            ASSERT_NE(user.allocVoice(0, nullptr), nullptr);
        ulvo::RealtimeScope::Counts counts;
        std::thread audio([&] {
            ulvo::RealtimeScope scope;
            manager.limitToCurrentPolyphony(row.limit, row.kill);
            counts = scope.counts();
        });
        audio.join();
        EXPECT_TRUE(counts.clean());
        EXPECT_EQ(manager.getMaxPolyphony(), row.expectedLimit) << row.voices << " " << row.kill;
        EXPECT_EQ(user.killed, row.kill && row.voices > 16 && row.limit ? 1 : 0);
    }
}

TEST(Voices, AUsersOwnLimitKillsItsLowestVoiceFirst)
{
    ZqVoiceManager manager;
    CountingUser user(manager);
    user.setMaxPolyphony(4);
    ZqVoice* voices[4];
    for (int i = 0; i < 4; ++i) {
        voices[i] = user.allocVoice(0, nullptr);
        voices[i]->priority = 10.0f - static_cast<float>(i);
    }
    voices[1]->m_reportValue1 = 0.25f;
    voices[3]->priority = 20.0f;
    voices[1]->priority = 1.0f;
    float report[2] = { -1.0f, -1.0f };
    ASSERT_NE(user.allocVoice(0, report), nullptr);
    EXPECT_EQ(user.killed, 1);
    EXPECT_FLOAT_EQ(report[0], 0.25f);
    EXPECT_EQ(user.numVoices(), 4);
    EXPECT_EQ(manager.getCurrentPolyphony(), 4);

    // A voice not on the list: only the report changes.
    CountingUser other(manager);
    report[0] = -1.0f;
    other.killVoice(user.voices(), report);
    EXPECT_EQ(user.numVoices(), 4);
    EXPECT_EQ(manager.getCurrentPolyphony(), 4);
}

TEST(Voices, AllocationWithoutAManagerOrRoomIsNull)
{
    ZqVoiceUser lone;
    EXPECT_EQ(lone.allocVoice(0, nullptr), nullptr);
    ZqVoiceManager manager;
    manager.setMaxPolyphony(0);
    CountingUser user(manager);
    EXPECT_EQ(user.allocVoice(0, nullptr), nullptr);
    EXPECT_EQ(user.numVoices(), 0);
}

// A part with voices whose state is `Bytes` long.
// A voice record as a part keeps it in the block after the header.
struct PlainRecord {
    int note;
    float samples[64];
};

TEST(Voices, RecordsLiveInTheBlockAfterTheHeaderAndAreCheckedForFit)
{
    ZqVoiceManager manager;
    CountingUser user(manager);
    EXPECT_TRUE(user.voiceRecordFits(ZqVoiceSlot::bytesFor<PlainRecord>()));
    EXPECT_TRUE(user.voiceRecordFits(manager.blockBytes()));
    EXPECT_FALSE(user.voiceRecordFits(manager.blockBytes() + 1));
    ZqVoiceUser lone;
    EXPECT_TRUE(lone.voiceRecordFits(ZqVoiceManager::maxVoiceBytes()));
    EXPECT_FALSE(lone.voiceRecordFits(ZqVoiceManager::maxVoiceBytes() + 1));

    ZqVoice* first = user.allocVoice(3, nullptr);
    ZqVoice* second = user.allocVoice(0, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    {
        ulvo::RealtimeScope realtime;
        PlainRecord* record = ZqVoiceSlot::emplace<PlainRecord>(first);
        EXPECT_EQ(record->note, 0);
        record->note = 60;
        for (float& s : record->samples)
            s = -1.0f;
        EXPECT_TRUE(realtime.counts().clean());
    }
    // The header and the neighbouring block are untouched; the record is where the part left it.
    EXPECT_EQ(first->muteGroup, 3);
    EXPECT_EQ(first->owner, &user);
    EXPECT_EQ(second->owner, &user);
    EXPECT_EQ(ZqVoiceSlot::record<PlainRecord>(first)->note, 60);
    const auto* start = reinterpret_cast<const unsigned char*>(ZqVoiceSlot::record<PlainRecord>(first));
    EXPECT_EQ(start - reinterpret_cast<const unsigned char*>(first), ZqVoiceSlot::kHeaderBytes);
    EXPECT_EQ(ZqVoiceSlot::kHeaderBytes % ZqVoiceSlot::kAlignment, 0);

    // A reused block starts a fresh record.
    user.resetVoiceList();
    ZqVoice* again = user.allocVoice(0, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ZqVoiceSlot::emplace<PlainRecord>(again)->note, 0);
}

template <int Bytes> class VoicedPart : public ZqPart, public ZqVoiceUser
{
public:
    VoicedPart(qkDSP_Parent* parent, qkStreamInfo* info)
        : ZqPart(parent, info)
    {
    }
};

template <int Bytes> std::unique_ptr<qkDSP> makeVoiced(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<VoicedPart<Bytes>>(parent, info);
}

std::string s_voiceLog;
void keepVoiceLine(const char* text)
{
    s_voiceLog += text;
}

TEST(Voices, APartWhoseVoiceStateExceedsTheBlockIsRefused)
{
    ZqPartFactory factory;
    factory.registerType("SmallVoices", &makeVoiced<1024>, ZqPartChain::Instrument, 1024);
    factory.registerType("HugeVoices", &makeVoiced<42248>, ZqPartChain::Instrument, 42248);
    ZqPartChain small;
    factory.create(&small, "SmallVoices", nullptr, nullptr);
    EXPECT_NE(small.part, nullptr);

    ZqLOGDestination(&keepVoiceLine);
    ZqPartChain huge;
    factory.create(&huge, "HugeVoices", nullptr, nullptr);
    ZqLOGDestination(nullptr);
    EXPECT_EQ(huge.part, nullptr);
    EXPECT_NE(s_voiceLog.find("failed to create \"HugeVoices\""), std::string::npos) << s_voiceLog;
    EXPECT_NE(s_voiceLog.find("42248 bytes"), std::string::npos) << s_voiceLog;
    EXPECT_NE(s_voiceLog.find("2048 bytes"), std::string::npos) << s_voiceLog;

    // The program's block size: the largest state, but never above the cap.
    EXPECT_EQ(ZqVoiceManager::blockSizeFor(factory), ZqVoiceManager::kVoiceBytesCap);
    EXPECT_FALSE(ZqVoiceManager::setMaxVoiceBytes(42248));
    EXPECT_EQ(ZqVoiceManager::maxVoiceBytes(), ZqVoiceManager::kDefaultVoiceBytes);
}

} // namespace
