// The motorised platter source over a real state map, with its messages
// written from a MIDI thread of their own: the 34 ms cut, the corrected
// motor speed, the speed range, bad messages, and the audio work under the
// real-time guard.
#include "scratchtestsupport.h"

#include "engine/deck/scratch/motorizedplatterscratchcontrol.h"

#include "state/translators/plattermiditranslator.h"

#include "devices/linux/midiloopback.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

using scratchtest::Rig;
using scratchtest::translatorAt;

// 5 ms blocks: every message covers at most 6 ms, so each one is used.
constexpr unsigned kFrames = 220;
constexpr double kRate = 44100.0;
constexpr double kBlockMs = kFrames / kRate * 1000.0;

struct PlatterRig : Rig {
    PlatterRig()
        : Rig(44100.0f, true, true)
    {
    }
    MotorizedPlatterScratchControl& platter() const { return *hub->motorizedPlatter(); }
    // One block on the synthetic clock, with the platter turning `speed`
    // times play speed (0: no message), the message written from a MIDI thread.
    void turn(double speed)
    {
        nowMs += kBlockMs;
        if (speed != 0.0) {
            const double stamp = nowMs - kBlockMs;
            std::thread midi([this, speed, stamp] {
                translatorAt<PlatterMidiTranslator>(map.get(), "/Engine/Deck1/MotorizedPlatterMove")
                    ->setValue(speed * 200.0 * kFrames / kRate, stamp, kBlockMs);
            });
            midi.join();
        }
        platter().setClockOverrideMs(nowMs);
        block(kFrames);
    }
    void turnFor(double seconds, double speed)
    {
        for (double t = 0.0; t < seconds; t += kBlockMs / 1000.0)
            turn(speed);
    }
    float motorSpeed() const
    {
        return translatorAt<NormalizedFloatTranslator>(map.get(), "/Engine/Deck1/ExternalPlatterMotorSpeed")->value();
    }
    // The deck plays with the layer on and the platter at speed.
    void playAtSpeed()
    {
        setOn("ExternalPlatterLayerActive", true);
        turnFor(0.2, 0.0);
        play(true);
        turnFor(1.0, 1.0);
    }

    double nowMs = 1000.0;
};

TEST(MotorizedPlatter, OnlyWithTheConfigurationSwitch)
{
    Rig plain;
    EXPECT_EQ(plain.hub->motorizedPlatter(), nullptr);
    EXPECT_EQ(plain.hub->sources().size(), 2u);
    PlatterRig r;
    ASSERT_NE(r.hub->motorizedPlatter(), nullptr);
    EXPECT_EQ(r.hub->sources().size(), 3u);
    EXPECT_EQ(r.platter().maxSamplesWithoutMessage(), 1499);
}

TEST(MotorizedPlatter, TheOutputFallsToZero1499SamplesAfterTheLastMessage)
{
    PlatterRig r;
    r.turn(1.0);
    long moving = 0;
    bool stillAfter = true;
    for (const double a : std::vector<double>(r.platter().angleBuffer(), r.platter().angleBuffer() + kFrames))
        moving += a != 0.0;
    for (int b = 0; b < 20; ++b) {
        r.turn(0.0);
        for (unsigned i = 0; i < kFrames; ++i) {
            const double a = r.platter().angleBuffer()[i];
            if (a != 0.0) {
                ++moving;
                stillAfter = stillAfter && moving <= 1499;
            }
        }
    }
    EXPECT_EQ(moving, 1499);
    EXPECT_TRUE(stillAfter);
}

TEST(MotorizedPlatter, TheMotorSpeedFollowsThePhaseErrorWithinOneAndAHalfPercent)
{
    PlatterRig r;
    r.playAtSpeed();
    ASSERT_EQ(r.platter().currentPlatterState(), 1);
    ASSERT_TRUE(r.platter().motorControlled());
    r.hub->idle();
    // What is left of the catch-up after the ramp: a fraction of a degree.
    const double settled = r.platter().phaseError();
    EXPECT_LT(std::fabs(settled), 0.5);
    EXPECT_NEAR(r.motorSpeed(), 0.5 * (1.0 - 0.01 * settled), 1e-6) << "speed 1, 1 % a degree of phase error";
    // One percent ahead for two seconds: two degrees ahead of the deck.
    r.turnFor(2.0, 1.01);
    ASSERT_EQ(r.platter().currentPlatterState(), 1);
    EXPECT_GT(r.platter().phaseError(), 1.5);
    r.hub->idle();
    EXPECT_FLOAT_EQ(r.motorSpeed(), 0.4925f);
    EXPECT_EQ(r.receiver.sentBlocks, r.receiver.sentFrames / kFrames) << "one audio pass a block";
}

TEST(MotorizedPlatter, ASpeedOutsideHalfToOneAndAHalfIsOutOfRange)
{
    PlatterRig r;
    auto* outOfRange = translatorAt<TwoStateTranslator>(r.map.get(), "/Engine/Deck1/ExternalPlatterSpeedOutOfRange");
    r.hub->setTimeStretching(false);
    r.hub->setSpeedMultiplier(0.4);
    EXPECT_TRUE(r.platter().speedOutOfRange());
    EXPECT_FALSE(r.platter().motorControlled());
    r.hub->idle();
    EXPECT_TRUE(outOfRange->state());
    r.hub->setSpeedMultiplier(1.0);
    r.hub->idle();
    EXPECT_FALSE(outOfRange->state());
    EXPECT_TRUE(r.platter().motorControlled());
}

TEST(MotorizedPlatter, UnusableMessagesAreDroppedAndTheSumsStayFinite)
{
    PlatterRig r;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto* move = translatorAt<PlatterMidiTranslator>(r.map.get(), "/Engine/Deck1/MotorizedPlatterMove");
    move->setValue(nan, 1000.0, 5.0);
    move->setValue(1.0, inf, 5.0);
    move->setValue(1.0, 1000.0, 0.0);
    move->setValue(1.0, 1000.0, -3.0);
    move->setValue(1.0, 1000.0, nan);
    move->setValue(0.0, 1000.0, 5.0); // no movement: dropped without a warning
    EXPECT_EQ(r.platter().takeDroppedInputs(), 5);
    // Stamps far in the past and the future land at the block's start and end.
    move->setValue(1.0, -1e300, 5.0);
    move->setValue(1.0, 1e300, 5.0);
    r.turnFor(0.1, 0.0);
    EXPECT_TRUE(std::isfinite(r.platter().totalReceived()));
    EXPECT_TRUE(std::isfinite(r.platter().totalProduced()));
    EXPECT_EQ(r.platter().totalReceived(), 2.0);
}

TEST(MotorizedPlatter, CorruptDataReadsBackOffAndIgnoreNextRampIsTaken)
{
    PlatterRig r;
    r.setOn("ExternalPlatterCorruptData", true);
    EXPECT_FALSE(translatorAt<TwoStateTranslator>(r.map.get(), "/Engine/Deck1/ExternalPlatterCorruptData")->state());
    r.setOn("ExternalPlatterLayerActive", true);
    r.turnFor(0.2, 0.0);
    ASSERT_EQ(r.platter().currentPlatterState(), 0);
    // Any report clears it: set right before the start.
    r.setOn("ExternalPlatterIgnoreNextRamp", true);
    EXPECT_FALSE(translatorAt<TwoStateTranslator>(r.map.get(), "/Engine/Deck1/ExternalPlatterIgnoreNextRamp")->state());
    r.play(true);
    r.turn(0.0);
    EXPECT_EQ(r.platter().currentPlatterState(), 6);
    EXPECT_FALSE(r.platter().inRampUp()) << "the next ramp-up is skipped";
    r.play(false);
    r.turnFor(0.5, 0.0);
    r.play(true);
    r.turn(0.0);
    EXPECT_TRUE(r.platter().inRampUp()) << "only the next one";
}

// A controller's platter as a MIDI unit: a controller change per movement
// (64 + tenths of a degree), written into the platter's property on the
// loopback's delivery thread, stamped on the monotonic clock in ms.
class PlatterMapping : public ulvoMidi::MidiLoopback::Listener
{
public:
    explicit PlatterMapping(PlatterMidiTranslator* platter)
        : m_platter(platter)
    {
    }
    void midiBytes(const std::uint8_t* bytes, std::size_t count, double timestamp) noexcept override
    {
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            const double diff = (static_cast<int>(bytes[i + 2]) - 64) * 0.1;
            m_platter->setValue(diff, timestamp * 1000.0, 5.0);
            ++messages;
        }
    }
    std::atomic<int> messages { 0 };

private:
    PlatterMidiTranslator* const m_platter;
};

TEST(MotorizedPlatter, MessagesFromAMidiThreadOnTheHostClockAreAllPlayed)
{
    PlatterRig r;
    auto* move = translatorAt<PlatterMidiTranslator>(r.map.get(), "/Engine/Deck1/MotorizedPlatterMove");
    const std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create("Platter");
    PlatterMapping mapping(move);
    loopback->connect(&mapping);
    const std::unique_ptr<ulvoMidi::MidiLoopback::Sender> sender = loopback->openSender();
    // The audio side renders on the host clock while the messages arrive.
    r.platter().setClockOverrideMs(std::numeric_limits<double>::quiet_NaN());
    for (int i = 0; i < 40; ++i) {
        const std::uint8_t message[] = { 0xB0, 0x10, 64 + 10 };
        ASSERT_TRUE(sender->send(message, sizeof message));
        r.block(kFrames);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mapping.messages.load() < 40 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loopback->disconnect(&mapping);
    ASSERT_EQ(mapping.messages.load(), 40);
    r.blocks(4, kFrames);
    EXPECT_NEAR(r.platter().totalReceived(), 40.0, 1e-9) << "every message reached the audio side";
    EXPECT_GT(r.platter().totalProduced(), 0.0);
}

// A MIDI thread writing as fast as it can (a few hundred messages ahead at
// most): every block takes every message written before it starts, however
// often the writer is in the middle of the next one.
TEST(MotorizedPlatter, EveryMessageWrittenBeforeABlockIsTakenInItWhileTheMidiThreadWritesOn)
{
    PlatterRig r;
    auto* move = translatorAt<PlatterMidiTranslator>(r.map.get(), "/Engine/Deck1/MotorizedPlatterMove");
    r.platter().setClockOverrideMs(r.nowMs);
    constexpr int kBlocks = 2000;
    std::atomic<long> written { 0 };
    std::atomic<long> taken { 0 };
    std::atomic<bool> done { false };
    std::thread midi([&] {
        while (!done.load()) {
            if (written.load() - taken.load() >= 256) {
                std::this_thread::yield();
                continue;
            }
            move->setValue(1.0, r.nowMs, kBlockMs);
            written.fetch_add(1);
        }
    });
    long late = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int b = 0; b < kBlocks; ++b) {
        // Each block starts while the writer is busy: two more since the last.
        const long last = taken.load();
        while (written.load() < last + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const long before = written.load();
        r.block(kFrames);
        const auto received = static_cast<long>(std::llround(r.platter().totalReceived()));
        late += received < before ? 1 : 0;
        taken.store(received);
    }
    done = true;
    midi.join();
    EXPECT_EQ(late, 0) << "blocks that left a written message for a later one";
    EXPECT_EQ(r.platter().takeDroppedInputs(), 0);
    r.block(kFrames);
    EXPECT_EQ(r.platter().totalReceived(), static_cast<double>(written.load()));
}

// A platter whose message for block k (the block index in the controller
// byte, one degree) is stamped at that block's start on the rig's clock.
class BlockStampedPlatter : public ulvoMidi::MidiLoopback::Listener
{
public:
    BlockStampedPlatter(PlatterMidiTranslator* platter, double startMs)
        : m_platter(platter)
        , m_startMs(startMs)
    {
    }
    void midiBytes(const std::uint8_t* bytes, std::size_t count, double) noexcept override
    {
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            m_platter->setValue(1.0, m_startMs + bytes[i + 1] * kBlockMs, kBlockMs);
            delivered.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    std::atomic<int> delivered { 0 };

private:
    PlatterMidiTranslator* const m_platter;
    const double m_startMs;
};

TEST(MotorizedPlatter, TheCutHoldsWhileTheLoopbackThreadFeedsTheRenderingAudioThread)
{
    PlatterRig r;
    constexpr int kMessages = 12;
    constexpr int kBlocks = kMessages + 20;
    const double startMs = r.nowMs;
    BlockStampedPlatter mapping(
        translatorAt<PlatterMidiTranslator>(r.map.get(), "/Engine/Deck1/MotorizedPlatterMove"), startMs);
    const std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create("Platter");
    loopback->connect(&mapping);
    const std::unique_ptr<ulvoMidi::MidiLoopback::Sender> sender = loopback->openSender();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto waitFor = [deadline](const auto& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done();
    };
    std::atomic<int> rendered { 0 };
    std::atomic<bool> stalled { false };
    long movingFromLast = 0;
    long movingBefore = 0;
    // Block k renders once its own message is in (a later one may be too):
    // the clock and the stamps are the same products either way, so a
    // message lands on the same sample whichever block takes it.
    std::thread audio([&] {
        for (int k = 0; k < kBlocks; ++k) {
            if (!waitFor([&] { return mapping.delivered.load() >= std::min(k + 1, kMessages); })) {
                stalled = true;
                return;
            }
            r.platter().setClockOverrideMs(startMs + (k + 1) * kBlockMs);
            r.block(kFrames);
            for (unsigned i = 0; i < kFrames; ++i)
                (k >= kMessages - 1 ? movingFromLast : movingBefore) += r.platter().angleBuffer()[i] != 0.0;
            rendered.store(k + 1, std::memory_order_release);
        }
    });
    // Sent while the audio thread renders the block before.
    for (int k = 0; k < kMessages; ++k) {
        ASSERT_TRUE(waitFor([&] { return rendered.load() >= k - 1 || stalled.load(); }));
        const std::uint8_t message[] = { 0xB0, static_cast<std::uint8_t>(k), 64 + 10 };
        ASSERT_TRUE(sender->send(message, sizeof message));
    }
    audio.join();
    loopback->disconnect(&mapping);
    ASSERT_FALSE(stalled.load());
    EXPECT_EQ(mapping.delivered.load(), kMessages);
    EXPECT_EQ(movingFromLast, 1499) << "still 1499 samples after the last message";
    EXPECT_GT(movingBefore, 0);
    EXPECT_NEAR(r.platter().totalReceived(), kMessages, 1e-9);
}

// A platter whose messages carry a block index (14 bits in the two data
// bytes): the message of block k turns by diffs[k] degrees, stamped at that
// block's start on the rig's clock.
class IndexedPlatter : public ulvoMidi::MidiLoopback::Listener
{
public:
    IndexedPlatter(PlatterMidiTranslator* platter, double startMs, const std::vector<double>& diffs)
        : m_platter(platter)
        , m_startMs(startMs)
        , m_diffs(diffs)
    {
    }
    void midiBytes(const std::uint8_t* bytes, std::size_t count, double) noexcept override
    {
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            const std::size_t k = static_cast<std::size_t>(bytes[i + 1]) << 7 | bytes[i + 2];
            if (k < m_diffs.size())
                m_platter->setValue(m_diffs[k], m_startMs + static_cast<double>(k) * kBlockMs, kBlockMs);
            delivered.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    std::atomic<int> delivered { 0 };

private:
    PlatterMidiTranslator* const m_platter;
    const double m_startMs;
    const std::vector<double>& m_diffs;
};

// Renders one block per entry on an audio thread while the loopback thread
// writes the entries' messages (0: none), each sent as the block before it
// renders; a block waits only for its own message. Clock and stamps are the
// same products, so a message lands on the same sample whichever block takes it.
void feedWhileRendering(PlatterRig& r, const std::vector<double>& diffs)
{
    const double startMs = r.nowMs;
    IndexedPlatter mapping(
        translatorAt<PlatterMidiTranslator>(r.map.get(), "/Engine/Deck1/MotorizedPlatterMove"), startMs, diffs);
    const std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create("Platter");
    loopback->connect(&mapping);
    const std::unique_ptr<ulvoMidi::MidiLoopback::Sender> sender = loopback->openSender();
    std::vector<int> sentUpTo(diffs.size());
    for (std::size_t k = 0, n = 0; k < diffs.size(); ++k)
        sentUpTo[k] = static_cast<int>(n += diffs[k] != 0.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto waitFor = [deadline](const auto& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done();
    };
    std::atomic<int> rendered { 0 };
    std::atomic<bool> stalled { false };
    std::thread audio([&] {
        for (std::size_t k = 0; k < diffs.size(); ++k) {
            if (!waitFor([&] { return mapping.delivered.load() >= sentUpTo[k]; })) {
                stalled = true;
                return;
            }
            r.platter().setClockOverrideMs(startMs + static_cast<double>(k + 1) * kBlockMs);
            r.block(kFrames);
            rendered.store(static_cast<int>(k + 1), std::memory_order_release);
        }
    });
    for (std::size_t k = 0; k < diffs.size(); ++k) {
        if (diffs[k] == 0.0)
            continue;
        if (!waitFor([&] { return rendered.load() + 1 >= static_cast<int>(k) || stalled.load(); }))
            break;
        const std::uint8_t message[]
            = { 0xB0, static_cast<std::uint8_t>(k >> 7 & 0x7F), static_cast<std::uint8_t>(k & 0x7F) };
        if (!sender->send(message, sizeof message))
            break;
    }
    audio.join();
    loopback->disconnect(&mapping);
    EXPECT_FALSE(stalled.load()) << "every message arrived in time";
    r.nowMs = startMs + static_cast<double>(diffs.size()) * kBlockMs;
}

std::vector<double> blocksAtSpeed(double seconds, double speed)
{
    const auto n = static_cast<std::size_t>(std::ceil(seconds * 1000.0 / kBlockMs));
    return std::vector<double>(n, speed * 200.0 * kFrames / kRate);
}

TEST(MotorizedPlatter, TheMotorSpeedFollowsThePhaseErrorWhileTheLoopbackThreadFeedsTheRenderingAudioThread)
{
    PlatterRig r;
    r.setOn("ExternalPlatterLayerActive", true);
    feedWhileRendering(r, blocksAtSpeed(0.2, 0.0));
    r.play(true);
    feedWhileRendering(r, blocksAtSpeed(1.0, 1.0));
    ASSERT_EQ(r.platter().currentPlatterState(), 1);
    r.hub->idle();
    const double settled = r.platter().phaseError();
    EXPECT_LT(std::fabs(settled), 0.5);
    EXPECT_NEAR(r.motorSpeed(), 0.5 * (1.0 - 0.01 * settled), 1e-6);
    feedWhileRendering(r, blocksAtSpeed(2.0, 1.01));
    ASSERT_EQ(r.platter().currentPlatterState(), 1);
    EXPECT_GT(r.platter().phaseError(), 1.5);
    r.hub->idle();
    EXPECT_FLOAT_EQ(r.motorSpeed(), 0.4925f);
}

TEST(MotorizedPlatter, TheAudioWorkAllocatesNothingAndWaitsOnNoLock)
{
    PlatterRig r;
    r.setOn("ExternalPlatterLayerActive", true);
    r.play(true);
    auto* move = translatorAt<PlatterMidiTranslator>(r.map.get(), "/Engine/Deck1/MotorizedPlatterMove");
    long failures = 0;
    for (int b = 0; b < 400; ++b) {
        move->setValue(200.0 * kFrames / kRate, r.nowMs, kBlockMs);
        r.nowMs += kBlockMs;
        r.platter().setClockOverrideMs(r.nowMs);
        ulvo::RealtimeScope scope;
        r.block(kFrames);
        failures += scope.counts().clean() ? 0 : 1;
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
