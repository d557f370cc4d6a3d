#include "engine/pads/deckpadcontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "../deck/trackdeckcontrolproperties.h"

#include "engine/deck/deckcontrol.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <functional>

namespace
{

using Paths = DeckPadControl::View::Paths;

constexpr int kPadsPerView = 8;
constexpr int kRollCount = 8;

using TrackDeckControlProperties::translatorAs;

// Eight paths under "/Engine/Deck%1/", made from the pad's content number.
Paths paths(int firstNumber, const std::function<std::string(const std::string&)>& cell)
{
    std::vector<std::string> list;
    for (int i = 0; i < kPadsPerView; ++i)
        list.push_back("/Engine/Deck%1/" + cell(std::to_string(firstNumber + i)));
    return list;
}
Paths numbered(const std::string& before, const std::string& after = std::string(), int firstNumber = 1)
{
    return paths(firstNumber, [&](const std::string& n) { return before + n + after; });
}
// Eight empty entries: State and Flash follow the Action, the others stay unbound.
Paths emptyEntries()
{
    return std::vector<std::string>(kPadsPerView);
}
Paths listed(std::vector<std::string> cells)
{
    for (std::string& cell : cells)
        cell = cell.empty() ? std::string() : "/Engine/Deck%1/Track/" + cell;
    return cells;
}

DeckPadControl::View slicerView()
{
    DeckPadControl::View v;
    v.actionPaths = numbered("Track/Slicer/Slice");
    v.statePaths = numbered("Track/Slicer/SliceActive");
    v.flashPaths = numbered("Track/Slicer/Slice");
    v.labelPaths = numbered("Track/Slicer/Slice", "Label");
    v.colorPaths = numbered("Track/Slicer/SliceColor");
    return v;
}

DeckPadControl::DeckTypeViews trackDeckViews()
{
    DeckPadControl::View cues;
    cues.actionPaths = numbered("Track/QuickCue");
    cues.shiftActionPaths = numbered("Track/DeleteQuickCue");
    cues.statePaths = numbered("Track/QuickCue", "Exists");
    cues.flashPaths = emptyEntries();
    cues.labelPaths = numbered("Track/QuickCue", "Name");
    cues.colorPaths = numbered("Track/QuickCue", "Color");
    cues.iconPaths = numbered("Track/QuickCue", "Icon");

    DeckPadControl::View loops;
    loops.actionPaths = numbered("Track/LoopRegionActivate");
    loops.shiftActionPaths = numbered("Track/LoopRegionDelete");
    loops.statePaths = numbered("Track/LoopRegionState");
    loops.flashPaths = emptyEntries();
    loops.labelPaths = numbered("Track/LoopRegionName");
    loops.colorPaths = numbered("Track/LoopRegion", "Color");
    loops.iconPaths = numbered("Track/LoopRegion", "Icon");
    loops.backgroundActivePaths = numbered("Track/LoopRegion", "BackgroundActive");

    DeckPadControl::View manual;
    manual.actionPaths = listed(
        { "HalveLoop", "DoubleLoop", "ShiftLoopLeft", "ShiftLoopRight", "LoopIn", "LoopOut", "LoopEnable", "Reloop" });
    manual.shiftActionPaths = listed({ "HalveLoop", "DoubleLoop", "ShiftLoopLeft", "ShiftLoopRight", "DeleteLoopIn",
        "LoopOut", "LoopEnable", "Reloop" });
    manual.statePaths = listed({ "", "", "", "", "LoopInState", "", "LoopEnableState", "" });
    manual.flashPaths = emptyEntries();
    manual.labelPaths = listed({ "HalveLoopLabel", "DoubleLoopLabel", "ShiftLeftLabel", "ShiftRightLabel",
        "LoopInLabel", "LoopOutLabel", "LoopEnableLabel", "ReloopLabel" });

    // Pad 1 is the 1-beat size (index 5 counted from 1/32, number 4).
    constexpr int kFirstAutoLoop = 4;
    DeckPadControl::View autoLoops;
    autoLoops.actionPaths = numbered("Track/SetAutoLoop", std::string(), kFirstAutoLoop);
    autoLoops.shiftActionPaths = numbered("Track/SetAutoLoopShift", std::string(), kFirstAutoLoop);
    autoLoops.statePaths = numbered("Track/SetAutoLoopState", std::string(), kFirstAutoLoop);
    autoLoops.flashPaths = emptyEntries();
    autoLoops.labelPaths = numbered("Track/AutoLoopLabel", std::string(), kFirstAutoLoop);
    autoLoops.backgroundActivePaths = numbered("Track/SetAutoLoopState", std::string(), kFirstAutoLoop);

    DeckPadControl::View roll;
    roll.actionPaths = numbered("Track/Loop/QuickLoop");
    roll.shiftActionPaths = numbered("Track/Loop/QuickLoop");
    roll.flashPaths = emptyEntries();
    roll.labelPaths = numbered("Track/Loop/QuickLoop", "Label");

    return { { cues, loops, manual, autoLoops, roll, slicerView(), slicerView() },
        { "CUES", "LOOPS", "MANUAL", "AUTO", "ROLL", "SLICER", "FIXED" } };
}

DeckPadControl::View clipView(int firstPad, int offset)
{
    DeckPadControl::View v;
    v.actionPaths = numbered("Sampler/Pad", "/Play", firstPad);
    v.shiftActionPaths = numbered("Sampler/Pad", "/PreparePlay", firstPad);
    v.statePaths = numbered("Sampler/Pad", "/Filled", firstPad);
    v.flashPaths = emptyEntries();
    v.labelPaths = numbered("Sampler/Pad", "/Name", firstPad);
    v.colorPaths = numbered("Sampler/Pad", "/PadColor", firstPad);
    v.backgroundActivePaths = numbered("Sampler/Pad", "/PlayState", firstPad);
    v.rejectedPaths = numbered("Sampler/Pad", "/RejectedContentFlash", firstPad);
    v.padOffset = offset;
    return v;
}

DeckPadControl::View drumView(const char* action, const char* shiftAction)
{
    DeckPadControl::View v;
    v.actionPaths = numbered("ZIR/Pad", std::string("/") + action);
    if (shiftAction)
        v.shiftActionPaths = numbered("ZIR/Pad", std::string("/") + shiftAction);
    v.statePaths = numbered("ZIR/Pad", "/SampleLoaded");
    v.flashPaths = numbered("ZIR/Pad", "/SampleTriggered");
    v.labelPaths = numbered("ZIR/Pad", "/Name");
    v.colorPaths = numbered("ZIR/Pad", "/CombinedPadColor");
    v.backgroundActivePaths = emptyEntries();
    return v;
}

DeckPadControl::DeckTypeViews drumDeckViews()
{
    DeckPadControl::View samples = drumView("TriggerPad", "ClearLane");
    samples.rejectedPaths = numbered("ZIR/Pad", "/RejectedContentFlash");
    DeckPadControl::View patterns;
    patterns.actionPaths = numbered("ZIR/Pad", "/PlayPattern");
    patterns.shiftActionPaths = numbered("ZIR/Pad", "/ClearPattern");
    patterns.statePaths = numbered("ZIR/Pad", "/PatternActive");
    patterns.flashPaths = emptyEntries();
    patterns.labelPaths = numbered("ZIR/Pad", "/PatternName");
    patterns.colorPaths = numbered("ZIR/Pad", "/PatternColor");
    patterns.backgroundActivePaths = emptyEntries();
    return { { samples, patterns, drumView("Mute", nullptr), drumView("Repeat", "ShiftRepeat") },
        { "SAMPLES", "PATTERNS", "MUTE", "REPEAT" } };
}

bool isSlicerView(const QString& name)
{
    return name == QLatin1String("SLICER") || name == QLatin1String("FIXED");
}

std::string replaceDeckNumber(std::string path, const std::string& number)
{
    const std::size_t at = path.find("%1");
    return at == std::string::npos ? path : path.replace(at, 2, number);
}

std::string entryAt(const Paths& list, int index)
{
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size())
        return {};
    return (*list)[static_cast<std::size_t>(index)];
}

} // namespace

const std::array<DeckPadControl::DeckTypeViews, 3>& DeckPadControl::deckTypeViews()
{
    static const std::array<DeckTypeViews, 3> tables {
        trackDeckViews(),
        DeckTypeViews { { clipView(1, 0), clipView(9, 8) }, { "TOP", "BOTTOM" } },
        drumDeckViews(),
    };
    return tables;
}

// --- DeckPadControl ---

DeckPadControl::DeckPadControl(DeckControl* deck, StateMap* map, const EnginePreferences& preferences,
    unsigned int deckIndex, const std::string& name)
    : RefcountedStateNode(deck, name, map, false)
    , m_deck(deck)
    , m_map(map)
    , m_deckIndex(deckIndex)
{
    int padCount = 0;
    for (const DeckTypeViews& type : deckTypeViews()) {
        for (const View& view : type.views)
            padCount = std::max(padCount, view.padCount);
    }
    for (int i = 0; i < padCount; ++i) {
        ulvo::refptr<DeckPad> pad(new DeckPad(this, i, map));
        addChildNode(pad.get());
        m_pads.push_back(std::move(pad));
    }
    m_view = registerProperty(
        "View", StringListTranslator::createInitialState(0, 0, QStringList(), 0, true), Observe | Force);
    if (m_view)
        m_view->setNotifyInIdle(true);
    if (!map)
        return;
    m_bpmEdit = map->getProperty("/GUI/TrackDeckEditBPM" + std::to_string(deckNumber()));
    m_bpmEdit->addObserver(this);
    if (m_deck)
        m_deckType = m_deck->deckTypeProperty();
    if (m_deckType)
        m_deckType->addObserver(this);
    m_padLock = preferences.property(EnginePreference::PadLock);
    m_padLock->addObserver(this);
    m_slicerActive = map->getProperty(deckPath("/Track/Slicer/Active"));
    m_slicerFixed = map->getProperty(deckPath("/Track/Slicer/Fixed"));
    m_slicerFixed->addObserver(this);
    m_loopRegionCancel = map->getProperty(deckPath("/Track/LoopRegionCancel"));
    m_loopInState = map->getProperty(deckPath("/Track/LoopInState"));
    m_deleteLoopIn = map->getProperty(deckPath("/Track/DeleteLoopIn"));
    // What the observers announced while the bank was being built is not
    // taken: the deck host reports the deck's type once the bank exists.
    m_constructed = true;
}

DeckPadControl::~DeckPadControl()
{
    for (const ulvo::refptr<Property>& p : { m_bpmEdit, m_deckType, m_padLock, m_slicerFixed }) {
        if (p)
            p->removeObserver(this);
    }
}

void DeckPadControl::idle()
{
    // At most one queue's worth, so a controller that keeps switching cannot
    // hold the idle thread here.
    Property* changed = nullptr;
    for (std::size_t handled = 0; handled < kPendingChangeCapacity && m_pendingChanges.pop(changed); ++handled)
        stateChanged(changed);
    const std::uint64_t dropped = m_droppedChanges.load(std::memory_order_relaxed);
    if (dropped != m_droppedReported) {
        qCWarning(lcTrackDeckControlEngine) << "Deck pads dropped" << (dropped - m_droppedReported)
                                            << "changes from another thread: more were waiting than the queue holds";
        m_droppedReported = dropped;
    }
}

std::string DeckPadControl::deckPath(const char* suffix) const
{
    return "/Engine/Deck" + std::to_string(deckNumber()) + suffix;
}

void DeckPadControl::stateChanged(Property* p)
{
    if (!p || !m_constructed)
        return;
    // The bank works on the idle (main) thread: a change made elsewhere (a
    // controller choosing a view) waits for the deck's idle pass.
    if (m_map && !m_map->isIdleThread()) {
        if (!m_pendingChanges.tryPush([p](Property*& slot) { slot = p; }))
            m_droppedChanges.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (m_deckType && p == m_deckType.get()) {
        const auto list = translatorAs<StringListTranslator>(m_deckType);
        const int type = list ? list->currentIdx() : -1;
        if (type == m_deckTypeIndex)
            return;
        m_deckTypeIndex = type;
        m_viewIndex = -1;
        if (m_view && m_view->translator()) {
            const QStringList names = type >= 0 && type < static_cast<int>(deckTypeViews().size())
                ? deckTypeViews()[type].viewNames
                : QStringList();
            m_view->replace(StringListTranslator::createInitialState(0, 0, names, 0, true), true);
        }
        return;
    }
    if (m_view && p == m_view.get()) {
        const auto list = translatorAs<StringListTranslator>(m_view);
        if (!list)
            return;
        const int index = list->currentIdx();
        if (index == m_viewIndex)
            return;
        deckPadViewIsAboutToChange(m_deckTypeIndex, m_viewIndex, index);
        m_viewIndex = index;
        updateDeckPads();
        return;
    }
    if (m_bpmEdit && p == m_bpmEdit.get()) {
        if (const auto flag = translatorAs<TwoStateTranslator>(m_bpmEdit))
            onTrackDeckEditBpm(flag->state());
        return;
    }
    if (m_padLock && p == m_padLock.get()) {
        if (const auto lock = translatorAs<TwoStateTranslator>(m_padLock)) {
            const bool locked = lock->state();
            if (locked != m_lastPadLock) {
                m_lastPadLock = locked;
                setViewIndex(0);
            }
        }
        return;
    }
    if (m_slicerFixed && p == m_slicerFixed.get()) {
        const auto fixed = translatorAs<TwoStateTranslator>(m_slicerFixed);
        const auto view = translatorAs<StringListTranslator>(m_view);
        if (fixed && view && fixed->state() && view->string() != QLatin1String("FIXED"))
            view->setString(QStringLiteral("FIXED"));
    }
}

const DeckPadControl::View* DeckPadControl::viewAt(int deckTypeIndex, int viewIndex)
{
    const auto& tables = deckTypeViews();
    if (deckTypeIndex < 0 || deckTypeIndex >= static_cast<int>(tables.size()))
        return nullptr;
    const std::vector<View>& views = tables[static_cast<std::size_t>(deckTypeIndex)].views;
    if (viewIndex < 0 || viewIndex >= static_cast<int>(views.size()))
        return nullptr;
    return &views[static_cast<std::size_t>(viewIndex)];
}

QString DeckPadControl::viewName(int deckTypeIndex, int viewIndex)
{
    const auto& tables = deckTypeViews();
    if (deckTypeIndex < 0 || deckTypeIndex >= static_cast<int>(tables.size()))
        return {};
    const QStringList& names = tables[static_cast<std::size_t>(deckTypeIndex)].viewNames;
    return viewIndex >= 0 && viewIndex < names.size() ? names[viewIndex] : QString();
}

void DeckPadControl::deckPadViewIsAboutToChange(int deckTypeIndex, int oldViewIndex, int newViewIndex)
{
    const QString oldName = viewName(deckTypeIndex, oldViewIndex);
    const QString newName = viewName(deckTypeIndex, newViewIndex);
    if (isSlicerView(newName))
        setSlicerFixed(newName == QLatin1String("FIXED"));
    if (isSlicerView(oldName)) {
        if (isSlicerActive() && !isSlicerView(newName))
            setSlicerActive(false);
    } else if (isSlicerView(newName)) {
        if (oldName == QLatin1String("LOOPS"))
            cancelLoopRegionCreation();
        else if (oldName == QLatin1String("MANUAL"))
            cancelManualLoopCreation();
        else if (oldName == QLatin1String("ROLL"))
            cancelLoopRoll();
        if (!isSlicerActive())
            setSlicerActive(true);
    }
}

void DeckPadControl::updateDeckPads()
{
    const View* view = viewAt(m_deckTypeIndex, m_viewIndex);
    for (const ulvo::refptr<DeckPad>& pad : m_pads)
        pad->updateProperties(view);
}

void DeckPadControl::onTrackDeckEditBpm(bool editing)
{
    const auto view = translatorAs<StringListTranslator>(m_view);
    if (!view)
        return;
    if (editing) {
        view->setCurrentIdx(0);
        if (view->editable())
            view->setEditable(false);
    } else if (!view->editable()) {
        view->setEditable(true);
    }
}

void DeckPadControl::setViewIndex(int index)
{
    if (const auto view = translatorAs<StringListTranslator>(m_view))
        view->setCurrentIdx(index);
}

void DeckPadControl::resetPadView()
{
    setViewIndex(0);
}

void DeckPadControl::setSlicerFixed(bool fixed)
{
    if (const auto t = translatorAs<TwoStateTranslator>(m_slicerFixed))
        t->toggle(fixed);
}

void DeckPadControl::setSlicerActive(bool active)
{
    if (const auto t = translatorAs<TwoStateTranslator>(m_slicerActive))
        t->toggle(active);
}

bool DeckPadControl::isSlicerActive() const
{
    const auto t = translatorAs<TwoStateTranslator>(m_slicerActive);
    return t && t->state();
}

void DeckPadControl::cancelLoopRegionCreation()
{
    if (const auto t = translatorAs<ActionTriggerTranslator>(m_loopRegionCancel))
        t->toggle(true);
}

void DeckPadControl::cancelManualLoopCreation()
{
    const auto pending = translatorAs<TwoStateTranslator>(m_loopInState);
    const auto remove = translatorAs<ActionTriggerTranslator>(m_deleteLoopIn);
    if (pending && pending->state() && remove)
        remove->toggle(true);
}

void DeckPadControl::cancelLoopRoll()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    for (int roll = 1; roll <= kRollCount; ++roll) {
        const ulvo::refptr<Property> p = map->getProperty(deckPath("/Track/Loop/QuickLoop") + std::to_string(roll));
        if (const auto held = translatorAs<ActionHoldTranslator>(p); held && held->state())
            held->toggle(false);
    }
}

// --- DeckPad ---

DeckPad::DeckPad(DeckPadControl* control, int padIndex, StateMap* map)
    : RefcountedStateNode(control, "Pad" + std::to_string(padIndex + 1), map, false)
    , m_control(control)
    , m_padIndex(padIndex)
{
    m_realPadIndex = registerProperty("RealPadIndex", IntegerTranslator::createInitialState(0, 0, 16), Force);
    if (!map)
        return;
    const std::string base = path();
    m_action = map->getRedirectProperty(base + "/Action");
    m_shiftAction = map->getRedirectProperty(base + "/ShiftAction");
    m_label = map->getRedirectProperty(base + "/Label");
    m_state = map->getRedirectProperty(base + "/State");
    m_flash = map->getRedirectProperty(base + "/Flash");
    m_color = map->getRedirectProperty(base + "/Color");
    m_icon = map->getRedirectProperty(base + "/Icon");
    m_backgroundActive = map->getRedirectProperty(base + "/BackgroundActive");
    m_rejected = map->getRedirectProperty(base + "/Rejected");
}

DeckPad::~DeckPad() = default;

int DeckPad::realPadIndex() const
{
    const auto index = translatorAs<IntegerTranslator>(m_realPadIndex);
    return index ? index->getUnnormalized() : 0;
}

std::array<ulvo::refptr<RedirectProperty>, DeckPad::kRedirectCount> DeckPad::redirects() const
{
    return { m_action, m_shiftAction, m_state, m_flash, m_label, m_color, m_icon, m_backgroundActive, m_rejected };
}

void DeckPad::updateProperties(const DeckPadControl::View* view)
{
    using View = DeckPadControl::View;
    const std::string number = std::to_string(m_control ? m_control->deckNumber() : 1u);
    std::array<std::string, kRedirectCount> targets;
    int realIndex = -1;
    if (view && m_padIndex < view->padCount) {
        const std::array<const View::Paths*, kRedirectCount> lists { &view->actionPaths, &view->shiftActionPaths,
            &view->statePaths, &view->flashPaths, &view->labelPaths, &view->colorPaths, &view->iconPaths,
            &view->backgroundActivePaths, &view->rejectedPaths };
        for (std::size_t k = 0; k < lists.size(); ++k) {
            const std::string entry = entryAt(*lists[k], m_padIndex);
            if (!entry.empty())
                targets[k] = replaceDeckNumber(entry, number);
        }
        // State (2) and Flash (3) follow the Action where their entry is empty.
        for (const std::size_t k : { std::size_t(2), std::size_t(3) }) {
            if (lists[k]->has_value() && targets[k].empty())
                targets[k] = targets[0];
        }
        realIndex = m_padIndex + view->padOffset;
    }
    const std::array<ulvo::refptr<RedirectProperty>, kRedirectCount> all = redirects();
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (all[k])
            all[k]->setupRedirectedProperty(targets[k]);
    }
    // The range of 0 to 16 turns -1 into 0: an unbound pad reports 0.
    if (const ulvo::refptr<Translator> t = m_realPadIndex ? m_realPadIndex->translator() : ulvo::refptr<Translator>())
        if (auto* index = qobject_cast<IntegerTranslator*>(t.get()))
            index->setUnnormalized(realIndex);
}
