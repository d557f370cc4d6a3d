// The loop-slice player's data: phrase blocks and their refusals, names,
// revert, copy and paste, the edit commands and audition, the answers, the
// loop import of a sox click loop through the patch's content, and the
// randomiser's cycle, its bar-bound shuffle and its bounds.
#include "clickloop.h"
#include "rexplayerrig.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/loopslices.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using Player = RexPlayer;
using rexsupport::blockOf;
using rexsupport::phraseAt;

std::vector<unsigned char> blockFromPart(Player& part, long id)
{
    long size = 0;
    const char* at = part.getData(id, size);
    return at ? std::vector<unsigned char>(at, at + size) : std::vector<unsigned char> {};
}

bool edit(Player& part, std::int32_t event, std::int32_t operation, std::int32_t value, long size = 16)
{
    const std::int32_t record[4] = { event, operation, value, 0 };
    return part.setData(Player::kEditCommand, record, size);
}

// Two bars of sixteen events, one every half beat.
Player::Phrase twoBars()
{
    Player::Phrase phrase;
    phrase.length = 8.0f;
    for (int i = 0; i < 16; ++i) {
        Player::PhraseEvent& e = phrase.events[static_cast<std::size_t>(i)];
        e.note = static_cast<std::uint8_t>(Player::kSliceNoteBase + i);
        e.slice = i;
        e.position = 0.5f * static_cast<float>(i);
    }
    phrase.count = 16;
    return phrase;
}

TEST(RexPlayerData, ANewPartHandsOutEmptyVariationsAndRevertBringsTheBar)
{
    qkStreamInfo stream;
    Player part(nullptr, &stream);
    part.reset(&stream);
    auto block = blockFromPart(part, Player::kVariation1);
    ASSERT_EQ(block.size(), 8u);
    std::int32_t count;
    float length;
    std::memcpy(&count, block.data(), 4);
    std::memcpy(&length, block.data() + 4, 4);
    EXPECT_EQ(count, 0);
    EXPECT_FLOAT_EQ(length, 0.0f);
    // A fresh part takes its own empty block back (which then is its loaded copy too).
    Player other(nullptr, &stream);
    EXPECT_TRUE(other.setData(Player::kVariation1, block.data(), static_cast<long>(block.size())));
    ASSERT_TRUE(other.setData(Player::kRevert, nullptr, 0));
    EXPECT_EQ(blockFromPart(other, Player::kVariation1).size(), 8u);
    ASSERT_TRUE(part.setData(Player::kRevert, nullptr, 0));
    block = blockFromPart(part, Player::kVariation1);
    ASSERT_EQ(block.size(), 648u);
    EXPECT_EQ(std::memcmp(block.data(), blockOf(Player::sixteenSliceBar()).data(), 648), 0);
    EXPECT_EQ(blockFromPart(part, Player::kVariation1 + 1).size(), 8u);
}

TEST(RexPlayerData, PhraseBlocksRoundTripThroughAFreshPart)
{
    rexsupport::Rig rig;
    Player::Phrase phrase = phraseAt({ 0.0f, 0.75f, 1.5f, 3.25f }, 4.0f);
    phrase.events[1].flags = 0x10001;
    phrase.events[2].semitones = -3;
    phrase.events[2].type = 0x80;
    phrase.events[3].reserved2 = { 1, 2, 3, 4, 5, 6, 7, 8 };
    phrase.events[3].velocity = 77;
    for (int v = 0; v < Player::kVariations; ++v) {
        phrase.events[0].note = static_cast<std::uint8_t>(30 + v);
        ASSERT_TRUE(rig.load(v, phrase));
    }
    ASSERT_TRUE(rig.seq().setData(Player::kVariationName1 + 2, "Fill", 4));
    qkStreamInfo stream;
    Player fresh(nullptr, &stream);
    fresh.reset(&stream);
    for (long id = Player::kVariation1; id < Player::kVariation1 + Player::kVariations + 4; ++id) {
        const auto block = blockFromPart(rig.seq(), id);
        ASSERT_FALSE(block.empty()) << id;
        ASSERT_TRUE(fresh.setData(id, block.data(), static_cast<long>(block.size())));
        EXPECT_EQ(blockFromPart(fresh, id), block) << id;
    }
    EXPECT_EQ(blockFromPart(fresh, Player::kVariation1).size(), 8u + 4u * 40u);
    EXPECT_STREQ(fresh.variationName(2), "Fill");
    // The loaded copy is the block too: revert after an edit gives it back.
    ASSERT_TRUE(edit(fresh, 0, Player::kEditSetSlice, 9));
    EXPECT_EQ(fresh.variation(0).events[0].note, 33);
    ASSERT_TRUE(fresh.setData(Player::kRevert, nullptr, 0));
    EXPECT_EQ(fresh.variation(0).events[0].note, 30);
}

TEST(RexPlayerData, BadPhraseBlocksAreRefusedAndLeaveTheVariation)
{
    rexsupport::Rig rig;
    ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f, 1.0f }, 4.0f)));
    const auto before = blockFromPart(rig.seq(), Player::kVariation1);
    const auto good = blockOf(phraseAt({ 0.0f, 1.0f, 2.0f, 3.0f }, 4.0f));
    const auto withCount = [&](std::int32_t count) {
        auto b = good;
        std::memcpy(b.data(), &count, 4);
        return b;
    };
    const auto withLength = [&](float length) {
        auto b = good;
        std::memcpy(b.data() + 4, &length, 4);
        return b;
    };
    auto badPosition = good;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(badPosition.data() + 8 + 40 + 32, &nan, 4);
    std::vector<unsigned char> count93(static_cast<std::size_t>(Player::kPhraseBytes), 0);
    const std::int32_t ninetyThree = 93;
    std::memcpy(count93.data(), &ninetyThree, 4);
    const float four = 4.0f;
    std::memcpy(count93.data() + 4, &four, 4);
    std::vector<unsigned char> tooLong(static_cast<std::size_t>(Player::kPhraseBytes) + 1, 0);
    std::memcpy(tooLong.data() + 4, &four, 4);
    struct Case {
        const char* what;
        std::vector<unsigned char> block;
        long size;
    };
    const Case cases[] = {
        { "count 93", count93, static_cast<long>(count93.size()) },
        { "3,689 bytes", tooLong, static_cast<long>(tooLong.size()) },
        { "a negative count", withCount(-1), static_cast<long>(good.size()) },
        { "length 0", withLength(0.0f), static_cast<long>(good.size()) },
        { "a negative length", withLength(-4.0f), static_cast<long>(good.size()) },
        { "a NaN length", withLength(nan), static_cast<long>(good.size()) },
        { "an endless length", withLength(std::numeric_limits<float>::infinity()), static_cast<long>(good.size()) },
        { "a NaN position", badPosition, static_cast<long>(badPosition.size()) },
        { "fewer events than counted", good, static_cast<long>(good.size()) - 40 },
        { "seven bytes", good, 7 },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(rig.seq().setData(Player::kVariation1, c.block.data(), c.size)) << c.what;
        EXPECT_EQ(blockFromPart(rig.seq(), Player::kVariation1), before) << c.what;
    }
    EXPECT_FALSE(rig.seq().setData(Player::kVariation1, nullptr, 100));
    // The part still plays what it had.
    rig.note(60);
    rig.render(24000 * 4);
    EXPECT_EQ(rig.notes().size(), 2u);
}

TEST(RexPlayerData, NamesKeepTheirBounds)
{
    qkStreamInfo stream;
    Player part(nullptr, &stream);
    ASSERT_TRUE(part.setData(Player::kVariationName1, "Kick Fill", 9));
    auto name = blockFromPart(part, Player::kVariationName1);
    ASSERT_EQ(name.size(), 10u);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "Kick Fill");
    const std::string longest(127, 'a');
    ASSERT_TRUE(part.setData(Player::kVariationName1 + 1, longest.data(), 127));
    // Bytes 126 and 127 are always zero: 126 characters stay.
    EXPECT_EQ(std::strlen(part.variationName(1)), 126u);
    const std::string tooLong(128, 'b');
    EXPECT_TRUE(part.setData(Player::kVariationName1 + 2, tooLong.data(), 128));
    EXPECT_STREQ(part.variationName(2), "Variation 3");
    EXPECT_TRUE(part.setData(Player::kVariationName1 + 3, nullptr, 5));
    EXPECT_STREQ(part.variationName(3), "Variation 4");
}

TEST(RexPlayerData, EditCommandsCopyPasteAndAudition)
{
    rexsupport::Rig rig;
    Player::Phrase phrase = phraseAt({ 0.0f, 1.0f, 2.0f, 3.0f }, 4.0f);
    phrase.events[2].flags = 0x10001;
    ASSERT_TRUE(rig.load(0, phrase));
    Player& part = rig.seq();
    // A record of 15 bytes is refused; unknown operations and events are ignored.
    EXPECT_FALSE(edit(part, 0, Player::kEditSetSlice, 3, 15));
    EXPECT_EQ(part.variation(0).events[0].note, 24);
    EXPECT_TRUE(edit(part, 0, Player::kEditSetSlice, 3));
    EXPECT_EQ(part.variation(0).events[0].note, 27);
    EXPECT_TRUE(edit(part, 1, Player::kEditSetSlice, 250));
    EXPECT_EQ(part.variation(0).events[1].note, 18);
    EXPECT_TRUE(edit(part, 4, Player::kEditSetSlice, 5));
    EXPECT_TRUE(edit(part, -1, Player::kEditSetSlice, 5));
    EXPECT_TRUE(edit(part, 0, 7, 5));
    EXPECT_EQ(part.variation(0).events[0].note, 27);
    // The mute toggle: 0x10001 → 0 (the bits above 15 go with it) → 1.
    EXPECT_TRUE(edit(part, 2, Player::kEditToggleMute, 0));
    EXPECT_EQ(part.variation(0).events[2].flags, 0u);
    EXPECT_TRUE(edit(part, 2, Player::kEditToggleMute, 0));
    EXPECT_EQ(part.variation(0).events[2].flags, 1u);
    // Audition: at the next block the event's slice at velocity 100 with flag 1.
    EXPECT_TRUE(edit(part, 0, Player::kEditAudition, 0));
    EXPECT_TRUE(rig.notes().empty());
    rig.render(256);
    ASSERT_EQ(rig.notes().size(), 1u);
    EXPECT_EQ(rig.notes()[0].bytes[1], 27);
    EXPECT_EQ(rig.notes()[0].bytes[2], 100);
    EXPECT_EQ(rig.notes()[0].bytes[16], 1);
    EXPECT_FLOAT_EQ(rexsupport::floatAt(rig.notes()[0], 12), 1.0f);
    EXPECT_TRUE(rig.noteOffs().empty());
    // An edited slice past the keyboard (250 + 24 wraps to 18, 110 gives 134) is never sent.
    EXPECT_TRUE(edit(part, 3, Player::kEditSetSlice, 110));
    EXPECT_TRUE(edit(part, 3, Player::kEditAudition, 0));
    rig.render(256);
    EXPECT_EQ(rig.notes().size(), 1u);
    // Copy and paste into variation 2; an empty clipboard pastes nothing.
    ASSERT_TRUE(part.setData(Player::kCopy, nullptr, 0));
    part.setParameter(Player::kCurVariation, 1.0f / 3.0f);
    EXPECT_EQ(part.currentVariation(), 1);
    ASSERT_TRUE(part.setData(Player::kPaste, nullptr, 0));
    EXPECT_EQ(blockFromPart(part, Player::kVariation1 + 1), blockFromPart(part, Player::kVariation1));
    qkStreamInfo stream;
    Player fresh(nullptr, &stream);
    ASSERT_TRUE(fresh.setData(Player::kPaste, nullptr, 0));
    EXPECT_EQ(fresh.variation(0).count, 0);
}

TEST(RexPlayerData, AnswersPositionSoundingEventAndLowestLoopKey)
{
    rexsupport::Rig rig;
    ASSERT_TRUE(rig.load(0, Player::sixteenSliceBar()));
    long size = 0;
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(rig.seq().getData(Player::kPositionPlus8, size)), -1.0f);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(rig.seq().getData(Player::kSoundingEvent, size)), -1);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(rig.seq().getData(Player::kLowestLoopKey, size)), 36);
    EXPECT_EQ(rig.seq().getData(Player::kImportRexFile, size), nullptr);
    rig.note(60);
    rig.render(6000 * 2 + 256);
    EXPECT_NEAR(*reinterpret_cast<const float*>(rig.seq().getData(Player::kPositionPlus8, size)),
        8.0f + 12256.0f / 24000.0f, 1e-4f);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(rig.seq().getData(Player::kSoundingEvent, size)), 2);
    EXPECT_EQ(rig.seq().getData(qkFourCC("none"), size), nullptr);
}

TEST(RexPlayerLoopImport, LoopEndsRoundToWholeBars)
{
    struct Case {
        float end;
        float rounded;
    };
    for (const Case c : { Case { 7.95f, 8.0f }, Case { 8.05f, 8.05f }, Case { 6.0f, 8.0f }, Case { 8.0f, 8.0f },
             Case { 4.1f, 4.1f }, Case { 4.11f, 8.0f }, Case { 1.0f, 4.0f } }) {
        EXPECT_FLOAT_EQ(Player::roundLoopEnd(c.end), c.rounded) << c.end;
    }
}

TEST(RexPlayerLoopImport, AClickLoopThroughThePatchContent)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("clicks.wav");
    ASSERT_TRUE(seqsupport::writeClickLoop(wav));
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    (void)stream.setTempo(120.0);
    ZqContent content;
    ZqPatch patch(nullptr, &stream, &content);
    {
        Player part(&patch, &stream);
        part.reset(&stream);
        const QByteArray path = wav.toUtf8();
        ASSERT_TRUE(part.setData(Player::kImportRexFile, path.constData(), path.size() + 1));
        const Player::Phrase& v = part.variation(0);
        EXPECT_GE(v.count, 4);
        EXPECT_LE(v.count, Player::kMaxEvents);
        EXPECT_FLOAT_EQ(v.length, Player::roundLoopEnd(v.length));
        EXPECT_NEAR(v.length, 8.0f, 0.11f) << v.length;
        for (int k = 0; k < v.count; ++k) {
            const auto& e = v.events[static_cast<std::size_t>(k)];
            EXPECT_EQ(e.note, Player::kSliceNoteBase + k);
            EXPECT_EQ(e.slice, k);
            if (k > 0) {
                EXPECT_GT(e.position, v.events[static_cast<std::size_t>(k - 1)].position);
            }
        }
        const auto block = blockFromPart(part, Player::kVariation1);
        for (int i = 1; i < Player::kVariations; ++i) {
            EXPECT_EQ(blockFromPart(part, Player::kVariation1 + i), block) << i;
            EXPECT_EQ(std::memcmp(&part.loadedVariation(i), &v, sizeof v), 0) << i;
        }
        // "2 Bar" applied again at 4 beats per bar: the whole loop plays.
        EXPECT_FLOAT_EQ(part.loopLength(), std::min(v.length, 8.0f));
        EXPECT_EQ(part.numEvents(), Player::currentEventNum(v, part.loopLength()));
        // A path that does not load changes nothing.
        const char missing[] = "/nonexistent/loop.wav";
        ASSERT_TRUE(part.setData(Player::kImportRexFile, missing, sizeof missing));
        EXPECT_EQ(blockFromPart(part, Player::kVariation1), block);
        EXPECT_TRUE(part.setData(Player::kImportRexFile, nullptr, 0));
    }
    content.idle();
}

// `clicks` short clicks 0.125 s apart (sox), a loop the analysis cuts into as many slices.
::testing::AssertionResult writeDenseClicks(const QString& wav, int clicks)
{
    QProcess sox;
    sox.start("sox",
        { "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.004", "noise", "pad", "0", "0.121", "repeat",
            QString::number(clicks - 1) });
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return ::testing::AssertionFailure() << sox.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// At most 92 slices: a loop of 80 becomes the variations, one of 100 changes
// none of them (the loop length is applied again all the same).
TEST(RexPlayerLoopImport, AtMostNinetyTwoSlices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeDenseClicks(dir.filePath("eighty.wav"), 80));
    ASSERT_TRUE(writeDenseClicks(dir.filePath("hundred.wav"), 100));
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    (void)stream.setTempo(120.0);
    ZqContent content;
    ZqPatch patch(nullptr, &stream, &content);
    {
        Player part(&patch, &stream);
        part.reset(&stream);
        part.setParameter(Player::kLength, 0.0f); // "Original"
        const QByteArray eighty = dir.filePath("eighty.wav").toUtf8();
        ASSERT_TRUE(part.setData(Player::kImportRexFile, eighty.constData(), eighty.size() + 1));
        ASSERT_EQ(part.variation(3).count, 80);
        EXPECT_EQ(part.numEvents(), 80);
        const auto block = blockFromPart(part, Player::kVariation1);
        const QByteArray hundred = dir.filePath("hundred.wav").toUtf8();
        EXPECT_GT(loadLoopSlices(content, hundred.constData()).slices.size(), 92u);
        ASSERT_TRUE(part.setData(Player::kImportRexFile, hundred.constData(), hundred.size() + 1));
        EXPECT_EQ(blockFromPart(part, Player::kVariation1), block);
        EXPECT_EQ(part.loadedVariation(2).count, 80);
    }
    content.idle();
}

TEST(RexPlayerRandomiser, TenCallsRunTheTenRowsAndTheEleventhStartsOver)
{
    qkStreamInfo stream;
    Player part(nullptr, &stream);
    part.reset(&stream);
    const auto block = blockOf(twoBars());
    ASSERT_TRUE(part.setData(Player::kVariation1, block.data(), static_cast<long>(block.size())));
    for (int row = 0; row < 11; ++row) {
        EXPECT_EQ(part.randomCounter(), row % 10);
        ASSERT_TRUE(part.setData(Player::kRandomise, nullptr, 0));
        const Player::Phrase& v = part.variation(0);
        ASSERT_EQ(v.count, 16);
        EXPECT_FLOAT_EQ(v.length, 8.0f);
        for (int i = 0; i < v.count; ++i) {
            const auto& e = v.events[static_cast<std::size_t>(i)];
            // Every note is one of the playable slices; positions stay ascending.
            EXPECT_GE(e.note, Player::kSliceNoteBase) << row;
            EXPECT_LT(e.note, Player::kSliceNoteBase + 16) << row;
            if (i > 0) {
                EXPECT_LE(v.events[static_cast<std::size_t>(i - 1)].position, e.position) << row;
            }
        }
    }
    EXPECT_EQ(part.randomCounter(), 1);
}

// Rows 3 and 7 shuffle the timing within each bar: every event, known by
// the slice it was made for, stays inside its own bar.
TEST(RexPlayerRandomiser, TheShuffleKeepsEveryEventInItsBar)
{
    int moved = 0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        qkStreamInfo stream;
        Player part(nullptr, &stream);
        part.reset(&stream);
        part.setRandomSeed(seed);
        const auto block = blockOf(twoBars());
        ASSERT_TRUE(part.setData(Player::kVariation1, block.data(), static_cast<long>(block.size())));
        for (int row = 0; row < 8; ++row) {
            ASSERT_TRUE(part.setData(Player::kRandomise, nullptr, 0));
            if (row != 3 && row != 7)
                continue;
            const Player::Phrase& v = part.variation(0);
            for (int i = 0; i < v.count; ++i) {
                const auto& e = v.events[static_cast<std::size_t>(i)];
                const float original = 0.5f * static_cast<float>(e.slice);
                const float bar = std::floor(original / 4.0f) * 4.0f;
                EXPECT_GE(e.position, bar) << seed << " " << row;
                EXPECT_LE(e.position, bar + 4.0f) << seed << " " << row;
                moved += e.position != original ? 1 : 0;
            }
        }
    }
    EXPECT_GT(moved, 0);
}

TEST(RexPlayerRandomiser, ShortAndEmptyVariationsReturn)
{
    qkStreamInfo stream;
    Player part(nullptr, &stream);
    part.reset(&stream);
    // Ten rows over an empty variation.
    for (int row = 0; row < 10; ++row)
        ASSERT_TRUE(part.setData(Player::kRandomise, nullptr, 0));
    EXPECT_EQ(part.variation(0).count, 0);
    // A 2-beat variation has no bar to shuffle: row 3 leaves its timing.
    const Player::Phrase shortPhrase = phraseAt({ 0.0f, 0.5f, 1.0f, 1.5f }, 2.0f);
    const auto block = blockOf(shortPhrase);
    ASSERT_TRUE(part.setData(Player::kVariation1, block.data(), static_cast<long>(block.size())));
    for (int row = 0; row < 4; ++row)
        ASSERT_TRUE(part.setData(Player::kRandomise, nullptr, 0));
    EXPECT_EQ(part.randomCounter(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(part.variation(0).events[static_cast<std::size_t>(i)].position, 0.5f * static_cast<float>(i));
}

} // namespace
