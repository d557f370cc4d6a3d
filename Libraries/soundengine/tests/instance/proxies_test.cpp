// The proxies: a DSP object's handle (copies, its object going away, the
// patch-aware parameter access), the patch proxy's notifications and part
// edits, and the instance proxy's patches and slots, with the modification hook.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqinstanceproxy.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchproxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

constexpr long kMute = qkFourCC("mute");
constexpr long kSolo = qkFourCC("solo");

std::vector<qkParameterInfo> fourPercent()
{
    std::vector<qkParameterInfo> rows;
    for (const char* name : { "P0", "P1", "P2", "P3" })
        rows.emplace_back(name, 0.5f, &ZqParameterTypes::P_Percent());
    return rows;
}

std::unique_ptr<qkDSP> makePart(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
{
    return std::make_unique<qkDSP>(fourPercent(), parent, streamInfo);
}

const ZqPartFactory& parts()
{
    static ZqPartFactory factory;
    static const bool registered = [] {
        factory.registerType("Synth", &makePart, ZqPartChain::Instrument);
        factory.registerType("Box", &makePart, ZqPartChain::Container);
        return true;
    }();
    (void)registered;
    return factory;
}

struct Heard {
    qkDSP* dsp;
    int code;
    int index;
};

class Recorder : public qkObserver
{
public:
    void notify(qkDSP* dsp, int code, int index, float, const void*, int) override
    {
        heard.push_back({ dsp, code, index });
    }
    void idle() override { ++idles; }
    int count(int code) const
    {
        return static_cast<int>(
            std::count_if(heard.begin(), heard.end(), [code](const Heard& h) { return h.code == code; }));
    }
    std::vector<Heard> heard;
    int idles = 0;
};

// Installs a hook that records what it is called with, and restores the previous one.
class HookRecorder
{
public:
    HookRecorder() { s_previous = ZqSetModificationNotify(&HookRecorder::record); }
    ~HookRecorder()
    {
        ZqSetModificationNotify(s_previous);
        s_changed.clear();
    }
    static const std::vector<const qkDSP*>& changed() { return s_changed; }
    static void clear() { s_changed.clear(); }

private:
    static void record(qkDSP* object) { s_changed.push_back(object); }
    static inline std::vector<const qkDSP*> s_changed;
    static inline ZqModificationHook s_previous = nullptr;
};

std::string patchText(const std::string& parts)
{
    return "<ZqPatch>" + parts + "</ZqPatch>";
}

std::unique_ptr<ZqPatch> makePatch(const std::string& parts)
{
    const std::string text = patchText(parts);
    return ZqPatch::fromText(text.c_str(), static_cast<long>(text.size() + 1), ::parts());
}

const std::string kTwoSynths = "<ZqPart Type='Synth' Name='one'/><ZqPart Type='Synth' Name='two'/>";

TEST(DspProxy, CopiesAttachWithoutTheClientObserverAndOutliveEachOther)
{
    auto object = std::make_unique<qkDSP>(fourPercent());
    Recorder client;
    auto first = std::make_unique<qkDSPProxy>(object.get(), &client);
    qkDSPProxy copy(*first);
    EXPECT_EQ(copy.getDSP(), object.get());
    EXPECT_EQ(copy.uid(), object.get());

    object->setParameter(1, 0.25f);
    EXPECT_EQ(client.count(qkObserver::kParameterSet), 1); // the copy does not forward to the client
    first.reset();
    EXPECT_EQ(copy.getDSP(), object.get());
    EXPECT_FLOAT_EQ(copy.getParameter(1), 0.25f);

    // Assignment takes the other's object and keeps its own observer.
    Recorder second;
    auto other = std::make_unique<qkDSP>(fourPercent());
    qkDSPProxy assigned(other.get(), &second);
    assigned = copy;
    EXPECT_EQ(assigned.getDSP(), object.get());
    object->setParameter(2, 1.0f);
    EXPECT_EQ(second.count(qkObserver::kParameterSet), 1);
    other->setParameter(2, 1.0f);
    EXPECT_EQ(second.count(qkObserver::kParameterSet), 1);

    // The proxy's idle reaches its client.
    assigned.idle();
    EXPECT_EQ(second.idles, 1);

    // Code 0 empties every proxy: each answers as a proxy on nothing.
    object.reset();
    EXPECT_EQ(second.count(qkObserver::kObjectGone), 1);
    for (qkDSPProxy* proxy : { &copy, &assigned }) {
        EXPECT_EQ(proxy->getDSP(), nullptr);
        EXPECT_EQ(proxy->getNumParameters(true), 0);
        EXPECT_FLOAT_EQ(proxy->getParameter(1), 0.0f);
        EXPECT_EQ(proxy->getParameterInfo(1), nullptr);
        EXPECT_FALSE(proxy->setData(5, "x", 1));
        long length = -1;
        EXPECT_EQ(proxy->getData(5, length), nullptr);
        EXPECT_EQ(length, 0);
        proxy->setParameter(1, 0.5f); // nothing to reach
    }
}

TEST(DspProxy, ParametersGesturesAndTheHookOnAPlainObject)
{
    HookRecorder hook;
    auto object = std::make_unique<qkDSP>(fourPercent());
    Recorder client;
    qkDSPProxy proxy(object.get(), &client);

    EXPECT_EQ(proxy.getNumParameters(true), 4);
    EXPECT_EQ(proxy.getParameterInfo(kMute), &PI_Mute);
    EXPECT_EQ(proxy.getParameterInfo(kSolo), &PI_Solo);
    EXPECT_STREQ(proxy.getParameterInfo(3)->name, "P3");
    EXPECT_FLOAT_EQ(proxy.getParameter(kMute), 0.0f);
    EXPECT_FLOAT_EQ(proxy.getParameterDirect(kSolo), 0.0f);

    // The hook hears of a change, not of a value set again.
    proxy.setParameter(0, 0.5f);
    EXPECT_TRUE(HookRecorder::changed().empty());
    proxy.setParameter(0, 0.75f);
    ASSERT_EQ(HookRecorder::changed().size(), 1u);
    EXPECT_EQ(HookRecorder::changed()[0], object.get());
    EXPECT_FLOAT_EQ(object->getParameter(0), 0.75f);

    // setData calls the hook, setDataNonModifying does not.
    (void)proxy.setData(7, "a", 1);
    (void)proxy.setDataNonModifying(7, "a", 1);
    EXPECT_EQ(HookRecorder::changed().size(), 2u);

    proxy.beginEndParameterChange(2, true);
    proxy.beginEndParameterChange(2, false);
    EXPECT_EQ(client.count(qkObserver::kGestureBegins), 1);
    EXPECT_EQ(client.count(qkObserver::kGestureEnds), 1);
    EXPECT_EQ(client.heard.back().index, 2);
}

TEST(DspProxy, APartsParameterGoesThroughItsPatch)
{
    HookRecorder hook;
    auto patch = makePatch(kTwoSynths);
    ASSERT_TRUE(patch);
    qkDSP* part = patch->getPartPointer(1);
    qkDSPProxy proxy(part);

    // A relative assignment on the part's parameter 1: source 0.75 moves the
    // destination +0.5 from its knob.
    patch->assignments().createAssignment(AssignCC, 20, 1, 1, ZqAssignment::ModeRelative);
    patch->assignments().handleSlot(AssignCC, 20, 0.75f);
    proxy.setParameter(1, 0.3f);
    EXPECT_NEAR(part->getParameter(1), 0.8f, 1e-6f); // the knob plus the offset
    EXPECT_FLOAT_EQ(proxy.getParameter(1), 0.3f); // the knob, as the patch shows it
    ASSERT_EQ(HookRecorder::changed().size(), 1u);
    EXPECT_EQ(HookRecorder::changed()[0], part);

    // Mute and solo reach the part's chain.
    proxy.setParameter(kMute, 1.0f);
    EXPECT_TRUE(patch->partMuted(1));
    EXPECT_FALSE(patch->partMuted(0));
    EXPECT_FLOAT_EQ(proxy.getParameter(kMute), 1.0f);
    proxy.setParameter(kSolo, 1.0f);
    EXPECT_TRUE(patch->partSoloed(1));

    // A proxy on the patch itself reads its stored values directly.
    qkDSPProxy onPatch(patch.get());
    patch->setParameter(ZqPatchParameters::LevelTrim, 0.25f);
    EXPECT_FLOAT_EQ(onPatch.getParameterDirect(ZqPatchParameters::LevelTrim), 0.25f);
}

TEST(PatchProxy, TextsNamesAndAssignmentsNotifyTheObservers)
{
    HookRecorder hook;
    auto patch = makePatch(kTwoSynths);
    ASSERT_TRUE(patch);
    Recorder watcher;
    ZqPatchProxy other(patch.get(), &watcher);
    ZqPatchProxy proxy(patch.get());

    EXPECT_STREQ(proxy.getName(), "");
    proxy.setName("Bass");
    EXPECT_STREQ(proxy.getName(), "Bass");
    EXPECT_STREQ(other.getAuthor(), "");
    EXPECT_EQ(watcher.count(ZqPatchProxy::kNameChanged), 1);
    EXPECT_EQ(watcher.heard.back().index, -1);

    // setPartName: the patch and the proxy both send 131.
    EXPECT_TRUE(proxy.setPartName(1, "lead"));
    EXPECT_EQ(watcher.count(ZqPatchProxy::kPartRenamed), 2);
    EXPECT_EQ(proxy.getPartName(1), "lead");
    EXPECT_FALSE(proxy.setPartName(2, "none"));

    proxy.setAssignmentSourceName(AssignKeyswitch, 3, "Pluck");
    EXPECT_STREQ(proxy.getAssignmentSourceName(AssignKeyswitch, 3), "Pluck");
    EXPECT_EQ(watcher.count(ZqPatchProxy::kKeyswitchNameChanged), 1);

    watcher.heard.clear();
    HookRecorder::clear();
    proxy.createAssignment(AssignEdit, 2, 0, 3, ZqAssignment::ModeNormal);
    ZqAssignment* made = proxy.getFirstAssignment(AssignEdit, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(proxy.getNextAssignment(made), nullptr);
    EXPECT_EQ(watcher.count(ZqPatchProxy::kCCAssignmentsChanged + AssignEdit), 2); // the patch's and the proxy's
    EXPECT_EQ(watcher.count(ZqPatchProxy::kEditNameChanged), 1);
    proxy.changeAssignmentType(AssignEdit, 2, made, ZqAssignment::ModeSwitch);
    EXPECT_EQ(made->getMode(), ZqAssignment::ModeSwitch);
    proxy.deleteAssignment(AssignEdit, 2, made);
    EXPECT_EQ(proxy.getFirstAssignment(AssignEdit, 2), nullptr);
    EXPECT_EQ(HookRecorder::changed().size(), 3u);
    EXPECT_EQ(HookRecorder::changed()[0], patch.get());
    // Drum pads have no name: nothing is sent for them.
    const int before = static_cast<int>(watcher.heard.size());
    proxy.createAssignment(AssignDrumPad, 1, 0, 0, ZqAssignment::ModeDrumPad);
    EXPECT_EQ(watcher.count(ZqPatchProxy::kEditNameChanged), 3);
    EXPECT_LE(static_cast<int>(watcher.heard.size()) - before, 1);

    // MIDI learn is the patch's: it waits until a controller comes or it is cancelled.
    proxy.beginMidiLearn(1, 2);
    EXPECT_TRUE(proxy.midiLearnWaiting(true));
    EXPECT_TRUE(patch->midiLearnWaiting(true));
    EXPECT_TRUE(proxy.midiLearnWaiting(false));
    EXPECT_FALSE(proxy.midiLearnWaiting(true));

    // The patch going away empties its proxies.
    patch.reset();
    EXPECT_FALSE(proxy.midiLearnWaiting(true));
    EXPECT_EQ(proxy.getName(), nullptr);
    EXPECT_EQ(proxy.getNumParts(), 0);
    EXPECT_EQ(proxy.getPartIndex(qkDSPProxy()), -1);
    EXPECT_EQ(proxy.getFirstAssignment(AssignCC, 7), nullptr);
    EXPECT_FALSE(proxy.setPartName(0, "x"));
    EXPECT_FALSE(proxy.deletePart(0));
}

TEST(PatchProxy, PartsThroughTheProxyWithTheRangeCheck)
{
    HookRecorder hook;
    auto patch = makePatch("<ZqPart Type='Box' Name='Group' Children='2'/><ZqPart Type='Synth' Name='a'/>"
                           "<ZqPart Type='Box' Name='Inner'/><ZqPart Type='Synth' Name='b'/>"
                           "<ZqPart Type='Synth' Name='c'/>");
    ASSERT_TRUE(patch);
    ZqPatchProxy proxy(patch.get());
    ASSERT_EQ(proxy.getNumParts(), 5);
    EXPECT_EQ(proxy.getPartChildren(0), 2);
    EXPECT_EQ(proxy.getPartType(2), "Box");

    qkDSPProxy part = proxy.getPart(3);
    EXPECT_EQ(part.getDSP(), patch->getPartPointer(3));
    EXPECT_EQ(proxy.getPartIndex(part), 3);
    EXPECT_EQ(proxy.getPart(5).getDSP(), nullptr);
    EXPECT_EQ(proxy.getPart(-1).getDSP(), nullptr);

    proxy.setPartParameter(3, 2, 0.125f);
    EXPECT_FLOAT_EQ(proxy.getPartParameter(3, 2), 0.125f);
    EXPECT_FLOAT_EQ(patch->getPartPointer(3)->getParameter(2), 0.125f);
    proxy.setPartParameter(5, 2, 0.125f); // out of range: nothing
    EXPECT_FLOAT_EQ(proxy.getPartParameter(5, 2), 0.0f);
    EXPECT_STREQ(proxy.getPartParameterInfo(3, 2)->name, "P2");
    EXPECT_EQ(proxy.getPartParameterInfo(3, kMute), &PI_Mute);
    EXPECT_EQ(proxy.getPartParameterInfo(9, 2), nullptr);
    long length = -1;
    EXPECT_EQ(proxy.getPartState(7, length, true), nullptr);
    EXPECT_EQ(length, 0);
    const std::unique_ptr<char[]> state = proxy.getPartState(3, length, true);
    ASSERT_TRUE(state);
    EXPECT_NE(std::string(state.get()).find("Synth"), std::string::npos);

    // Giving the inner box one child stretches the group around it.
    proxy.setPartChildren(2, 1);
    EXPECT_EQ(proxy.getPartChildren(2), 1);
    EXPECT_EQ(proxy.getPartChildren(0), 3);
    EXPECT_EQ(proxy.getPartChildren(4), 0);

    // Inserting, replacing and deleting parts.
    const std::string synth = "<ZqPart Type='Synth' Name='new'/>";
    EXPECT_TRUE(proxy.insertPart(5, synth.c_str(), static_cast<long>(synth.size() + 1), true));
    EXPECT_EQ(proxy.getNumParts(), 6);
    EXPECT_EQ(proxy.getPartName(5), "new");
    const std::string box = "<ZqPart Type='Box' Name='swapped'/>";
    EXPECT_TRUE(proxy.replacePart(5, box.c_str(), static_cast<long>(box.size() + 1), true));
    EXPECT_EQ(proxy.getPartType(5), "Box");
    EXPECT_TRUE(proxy.deletePart(5));
    EXPECT_EQ(proxy.getNumParts(), 5);
    EXPECT_FALSE(proxy.setPartState(5, synth.c_str(), static_cast<long>(synth.size() + 1), true));
    for (const qkDSP* changed : HookRecorder::changed())
        EXPECT_EQ(changed, patch.get());
    EXPECT_GE(HookRecorder::changed().size(), 5u);
}

struct InstanceRig {
    InstanceRig()
        : instance(ZqStreamInfo { 2, 2 }, &parts())
        , proxy(&instance)
    {
    }
    ZqPatchProxy create()
    {
        const std::string text = patchText(kTwoSynths);
        return proxy.createPatch(text.c_str(), static_cast<long>(text.size() + 1));
    }
    ZqInstance instance;
    ZqInstanceProxy proxy;
};

TEST(InstanceProxy, APatchNeverPutIntoASlotIsDestroyedAtOnce)
{
    HookRecorder hook;
    InstanceRig rig;
    Recorder watcher;
    ZqPatchProxy patch = rig.create();
    ASSERT_NE(patch.patch(), nullptr);
    patch.setObserver(&watcher);
    EXPECT_EQ(rig.proxy.pendingPatches(), 1);
    EXPECT_EQ(rig.proxy.getNumSlots(), 0);

    rig.proxy.destroyPatch(patch);
    EXPECT_EQ(watcher.count(qkObserver::kObjectGone), 1);
    EXPECT_EQ(patch.patch(), nullptr);
    EXPECT_EQ(rig.proxy.pendingPatches(), 0);
    ASSERT_EQ(HookRecorder::changed().size(), 2u);
    EXPECT_EQ(HookRecorder::changed()[1], &rig.instance);

    // A refused text gives a proxy on nothing.
    EXPECT_EQ(rig.proxy.createPatch("<nope", 6).patch(), nullptr);
    EXPECT_EQ(rig.proxy.pendingPatches(), 0);
}

TEST(InstanceProxy, PatchesItHoldsGoBeforeTheirInstance)
{
    auto instance = std::make_unique<ZqInstance>(ZqStreamInfo { 2, 2 }, &parts());
    ZqInstanceProxy proxy(instance.get());
    const std::string text = patchText(kTwoSynths);
    Recorder watcher;
    ZqPatchProxy pending = proxy.createPatch(text.c_str(), static_cast<long>(text.size() + 1));
    ASSERT_NE(pending.patch(), nullptr);
    pending.setObserver(&watcher);
    EXPECT_EQ(proxy.instance(), instance.get());

    instance.reset();
    EXPECT_EQ(watcher.count(qkObserver::kObjectGone), 1);
    EXPECT_EQ(pending.patch(), nullptr);
    EXPECT_EQ(proxy.instance(), nullptr);
    EXPECT_EQ(proxy.pendingPatches(), 0);
    EXPECT_EQ(proxy.getNumSlots(), 0);
    EXPECT_EQ(proxy.createPatch(text.c_str(), static_cast<long>(text.size() + 1)).patch(), nullptr);
}

TEST(InstanceProxy, APatchFileLoadsThroughTheInstancesContentCache)
{
    InstanceRig rig;
    EXPECT_EQ(rig.proxy.getContent(), rig.instance.getContent());
    const std::filesystem::path file = std::filesystem::temp_directory_path()
        / ("proxies-" + std::to_string(static_cast<long>(::getpid())) + ".zqpatch");
    {
        std::ofstream out(file, std::ios::binary);
        out << patchText(kTwoSynths);
    }
    ZqPatchProxy patch = rig.proxy.createPatch(file.c_str());
    std::filesystem::remove(file);
    ASSERT_NE(patch.patch(), nullptr);
    EXPECT_EQ(patch.getNumParts(), 2);
    EXPECT_EQ(patch.getPartName(1), "two");
    EXPECT_EQ(rig.proxy.createPatch((file.string() + ".missing").c_str()).patch(), nullptr);
    EXPECT_TRUE(rig.proxy.setSlotPatch(0, patch));
    EXPECT_EQ(rig.proxy.getSlotPatch(0).patch(), patch.patch());
}

TEST(InstanceProxy, SlotsTakeThePatchesItCreatedAndALiveOneLeavesThroughTheInstance)
{
    InstanceRig rig;
    ZqPatchProxy first = rig.create();
    ZqPatchProxy second = rig.create();
    EXPECT_TRUE(rig.proxy.setSlotPatch(2, first));
    EXPECT_EQ(rig.proxy.getNumSlots(), 3);
    EXPECT_EQ(rig.proxy.getSlotPatch(2).patch(), first.patch());
    EXPECT_EQ(rig.proxy.getSlotPatch(1).patch(), nullptr);
    EXPECT_EQ(rig.proxy.getSlotPatch(3).patch(), nullptr);
    // A live patch is the instance's: it cannot be put into a second slot.
    EXPECT_FALSE(rig.proxy.setSlotPatch(0, first));
    EXPECT_FALSE(rig.proxy.setSlotPatch(ZqInstance::kMaxPatchSlots, second));
    EXPECT_TRUE(rig.proxy.setSlotPatch(0, second));
    EXPECT_EQ(rig.proxy.pendingPatches(), 0);
    EXPECT_TRUE(rig.proxy.movePatchSlot(0, 1, false));
    EXPECT_EQ(rig.proxy.getSlotPatch(1).patch(), second.patch());
    rig.instance.renderPatches(64);

    // Destroying a live patch takes it out of its slot and the renderer's
    // list; it is freed on the idle thread, and only then do proxies empty.
    Recorder watcher;
    first.setObserver(&watcher);
    rig.proxy.destroyPatch(first);
    EXPECT_EQ(rig.proxy.getSlotPatch(2).patch(), nullptr);
    EXPECT_EQ(watcher.count(qkObserver::kObjectGone), 0);
    rig.instance.renderPatches(64);
    rig.instance.idlePatches();
    EXPECT_EQ(watcher.count(qkObserver::kObjectGone), 1);
    EXPECT_EQ(first.patch(), nullptr);
    EXPECT_EQ(rig.instance.counts().destroyed, 1);

    EXPECT_TRUE(rig.proxy.clearSlotPatch(1));
    EXPECT_EQ(rig.proxy.getSlotPatch(1).patch(), nullptr);
    rig.instance.renderPatches(64);

    // Without an instance every operation answers nothing.
    ZqInstanceProxy none;
    EXPECT_EQ(none.getNumSlots(), 0);
    EXPECT_EQ(none.createPatch("<ZqPatch/>", 11).patch(), nullptr);
    EXPECT_FALSE(none.clearSlotPatch(0));
    EXPECT_FALSE(none.movePatchSlot(0, 1, true));
    EXPECT_FALSE(none.setSlotPatch(0, second));
}

} // namespace
