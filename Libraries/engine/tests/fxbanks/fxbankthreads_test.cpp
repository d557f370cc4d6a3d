// A controller mapping's thread writes the banks' settings while the main
// thread idles and a rendering thread pulls every deck's channel bank.
#include "fxbankstestsupport.h"

#include "engine/mixer/fxpresetcontrol.h"

#include "soundengine/framework/qkstreaminfo.h"

#include "ulvo/realtimescope.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace
{

using namespace fxbankstest;

TEST(FxBankThreads, AMappingThreadsWritesReachTheBanksOnTheMainThread)
{
    FxRig rig(2, {}, {}, true);
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setTempo(124.0);
    info.setMaxFrames(512);
    for (unsigned b = 0; b < 2; ++b) {
        for (unsigned c = 0; c < 2; ++c)
            ASSERT_TRUE(rig.bank(b)->bankDspForChannel(c)->reset(&info));
    }
    rig.setType(0, 0, "FlangerSynced");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Mapped.json");
    rig.idle();

    std::atomic<bool> writing { true };
    std::atomic<bool> rendering { true };
    ulvo::RealtimeScope::Counts counts;
    bool finite = true;
    std::thread audio([&] {
        std::vector<float> left(512), right(512);
        ulvo::RealtimeScope scope;
        double beat = 0.0;
        while (rendering.load(std::memory_order_acquire)) {
            for (unsigned b = 0; b < 2; ++b) {
                for (unsigned c = 0; c < 2; ++c) {
                    for (std::size_t k = 0; k < left.size(); ++k) {
                        left[k] = 0.25f * std::sin(static_cast<float>(k) * 0.05f);
                        right[k] = left[k];
                    }
                    float* io[2] = { left.data(), right.data() };
                    long flags = 0;
                    info.setCurrentBeat(beat);
                    rig.bank(b)->bankDspForChannel(c)->audio(2, io, 2, io, 512, flags, 0);
                    for (std::size_t k = 0; k < left.size(); ++k)
                        finite = finite && std::isfinite(left[k]) && std::isfinite(right[k]);
                }
            }
            beat += 512 * info.getBeatsPerFrame();
        }
        counts = scope.counts();
    });
    const QString otherFolder = rig.folder.path() + "/Elsewhere";
    ASSERT_TRUE(QDir().mkpath(otherFolder));
    std::thread midi([&] {
        const char* types[] = { "Phaser", "Brake", "", "Pumper", "FlangerSynced" };
        const char* rates[] = { "1/4", "1/8", "1 Bar", "1/16" };
        for (int step = 0; step < 300; ++step) {
            const std::string bank = FxRig::bankPath(static_cast<unsigned>(step % 2));
            rig.setNumber(bank + "/Mix", static_cast<float>(step % 11) / 10.0f);
            rig.setEntry(bank + "/Rate", rates[step % 4]);
            rig.setType(static_cast<unsigned>(step % 2), static_cast<unsigned>(step % 3), types[step % 5]);
            if (step % 7 == 0)
                rig.setText(FxRig::slotPath(1, 2) + "/LoadPreset", step % 14 ? "Mapped.json" : "Gone.json");
            if (step % 5 == 0)
                rig.setOn(bank + "/RouteToSlot1", true);
            if (step % 9 == 0)
                rig.setOn(bank + "/GenericParameterLayout", step % 18 != 0);
            // Assignments and the preset folder change on the main thread only.
            if (step % 4 == 0)
                rig.setText(bank + "/Knob1Assignment",
                    step % 8 ? "/Slot2/Parameters/Knob1/ParameterID" : "/Slot1/Parameters/Knob2/ParameterID");
            if (step % 6 == 0)
                rig.setText("/Client/Locations/FxPresetPath", step % 12 ? otherFolder : rig.presets());
            std::this_thread::yield();
        }
        rig.setText("/Client/Locations/FxPresetPath", rig.presets());
        writing.store(false, std::memory_order_release);
    });
    while (writing.load(std::memory_order_acquire)) {
        rig.map->sendQueuedStateChanges();
        rig.idle();
        std::this_thread::yield();
    }
    midi.join();
    for (int tick = 0; tick < 2 * FxBankSlotControl::IdleCallsTillPresetChange; ++tick) {
        rig.map->sendQueuedStateChanges();
        rig.idle();
    }
    rendering.store(false, std::memory_order_release);
    audio.join();

    EXPECT_TRUE(finite);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.frees << " " << counts.lockWaits;
    }
    EXPECT_EQ(rig.map->droppedStateChanges(), 0u);
    EXPECT_EQ(rig.fx->presetControl()->watchedFolder(), rig.presets());
    for (unsigned b = 0; b < 2; ++b) {
        const std::string bank = FxRig::bankPath(b);
        const QString assigned = rig.text(bank + "/Knob1Assignment");
        const QString followed = assigned.isEmpty() ? QString() : rig.text(bank + assigned.toStdString());
        const std::string expected = followed.isEmpty()
            ? std::string()
            : bank + assigned.left(assigned.lastIndexOf('/')).toStdString() + "/Parameter";
        EXPECT_EQ(rig.target(bank + "/Knob1"), expected) << assigned.toStdString();
    }
    // The last writes won: the slots hold what the thread chose last, placed in every chain.
    for (unsigned b = 0; b < 2; ++b) {
        for (unsigned s = 0; s < 3; ++s) {
            FxBankSlotControl* slot = rig.slot(b, s);
            EXPECT_EQ(slot->currentType(), rig.text(FxRig::slotPath(b, s) + "/DSPType")) << b << s;
            for (unsigned c = 0; c < 2; ++c)
                EXPECT_EQ(
                    rig.bank(b)->bankDspForChannel(c)->dspInSlot(s), slot->effect() ? slot->effect()->dsp(c) : nullptr);
        }
    }
}

// Runs `action` once when a warning holding `text` is logged.
class OnWarning
{
public:
    OnWarning(const char* text, std::function<void()> action)
        : m_text(QString::fromLatin1(text))
        , m_action(std::move(action))
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&OnWarning::handle);
    }
    ~OnWarning()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    OnWarning(const OnWarning&) = delete;
    OnWarning& operator=(const OnWarning&) = delete;
    bool ran() const { return m_ran; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        OnWarning* current = s_current;
        if (current && type >= QtWarningMsg && !current->m_ran && text.contains(current->m_text)) {
            current->m_ran = true;
            current->m_action();
        }
    }
    static inline OnWarning* s_current = nullptr;
    const QString m_text;
    const std::function<void()> m_action;
    QtMessageHandler m_previous = nullptr;
    bool m_ran = false;
};

TEST(FxBankThreads, AChoiceWrittenFromAnotherThreadDuringARefusedLoadIsLoaded)
{
    FxRig rig(2, {}, {}, true);
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Good.json");
    QFile good(rig.presets() + "/Good.json");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    QJsonObject newer = QJsonDocument::fromJson(bytes).object();
    newer["info"] = QJsonObject { { "version", "99.0.0" } };
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(rig.presets() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    };
    write("Newer.json", QJsonDocument(newer).toJson());
    write("Other.json", bytes);

    const struct {
        const char* refused;
        const char* warning;
    } cases[] = {
        { "Newer.json", "StateSerializer denied the File due to version mismatch" },
        { "../Good.json", "not a bare file name" },
    };
    const std::string loadPreset = FxRig::slotPath(0, 1) + "/LoadPreset";
    FxBankSlotControl* slot = rig.slot(0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        rig.setText(loadPreset, "Good.json");
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        ASSERT_EQ(slot->currentPreset(), "Good.json");
        const int loaded = slot->presetsLoaded();

        rig.setText(loadPreset, c.refused);
        // The newer choice is stored while the slot refuses the older one;
        // its notification waits for the idle thread.
        OnWarning during(c.warning, [&] { std::thread([&] { rig.setText(loadPreset, "Other.json"); }).join(); });
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        ASSERT_TRUE(during.ran());
        EXPECT_EQ(rig.text(loadPreset), "Other.json") << "the refusal does not write over the newer choice";
        rig.map->sendQueuedStateChanges();
        rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
        EXPECT_EQ(slot->currentPreset(), "Other.json");
        EXPECT_EQ(slot->presetsLoaded(), loaded + 1);
        EXPECT_EQ(rig.text(loadPreset), "Other.json");
    }
}

// Runs an action at the first change of the property it filters, then lets
// every change through.
class OnChange : public Property::Filter
{
public:
    explicit OnChange(std::function<void()> action)
        : m_action(std::move(action))
    {
    }
    bool checkStateOperation(StateChannel::MessageType, const State&) override
    {
        if (!m_ran) {
            m_ran = true;
            m_action();
        }
        return true;
    }
    bool ran() const { return m_ran; }

private:
    const std::function<void()> m_action;
    bool m_ran = false;
};

TEST(FxBankThreads, AChoiceWrittenFromAnotherThreadDuringALoadIsLoaded)
{
    FxRig rig(2, {}, {}, true);
    rig.setType(0, 0, "Flanger");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Good.json");
    rig.setType(0, 0, "Phaser");
    rig.setText(FxRig::slotPath(0, 0) + "/SavePreset", "Other.json");
    const std::string loadPreset = FxRig::slotPath(0, 1) + "/LoadPreset";
    FxBankSlotControl* slot = rig.slot(0, 1);
    const int loaded = slot->presetsLoaded();

    // The slot's effect changes midway through the load; the newer choice
    // is stored then, its notification waiting for the idle thread.
    const ulvo::refptr<Property> list = rig.map->findProperty(FxRig::slotPath(0, 1) + "/children");
    ASSERT_TRUE(list);
    const ulvo::refptr<OnChange> during(
        new OnChange([&] { std::thread([&] { rig.setText(loadPreset, "Other.json"); }).join(); }));
    list->addFilter(during.get());
    rig.setText(loadPreset, "Good.json");
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
    list->removeFilter(during.get());
    ASSERT_TRUE(during->ran());
    EXPECT_EQ(slot->presetsLoaded(), loaded + 1);
    EXPECT_EQ(rig.text(loadPreset), "Other.json") << "the load does not write over the newer choice";
    rig.map->sendQueuedStateChanges();
    rig.idle(FxBankSlotControl::IdleCallsTillPresetChange);
    EXPECT_EQ(slot->currentPreset(), "Other.json");
    EXPECT_EQ(slot->presetsLoaded(), loaded + 2);
    EXPECT_EQ(rig.text(loadPreset), "Other.json");
    EXPECT_EQ(rig.text(FxRig::slotPath(0, 1) + "/DSPType"), "Phaser");
}

} // namespace
