#include "engine/loops/autoloopcontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "controlsupport.h"

#include "engine/loops/loopowner.h"
#include "playback/loops/looptrackdeck.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/looputils.h"

#include "state/files/statepreferences.h"
#include "state/statenode.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace LU = ulvoDj::LoopUtils;
using namespace loopsupport;

const std::array<const char*, AutoLoopControl::kSizeCount> AutoLoopControl::kAutoLoopLabel
    = { "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16", "32", "64" };

namespace
{
constexpr int kDoubleChange = 1;
constexpr int kHalveChange = 2;

int labelIndex(const QString& text)
{
    for (int i = 0; i < AutoLoopControl::kSizeCount; ++i) {
        if (text == QLatin1String(AutoLoopControl::kAutoLoopLabel[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}
} // namespace

AutoLoopControl::AutoLoopControl(RefcountedStateNode* node, StateMap* map, const EnginePreferences& preferences,
    unsigned int deckIndex, ulvo::refptr<LoopTrackDeck> deck, LoopOwner* owner)
    : m_map(map)
    , m_deck(std::move(deck))
    , m_deckTypeChecker(new DeckTypeChecker(map, static_cast<int>(deckIndex)))
    , m_loopControl(owner)
{
    m_relativeError = StatePreferences(map, "/Constants/").floatValue("LoopSizeRelativeError", 0.001f);
    m_matchingSizes.reserve(kSizeCount);
    QStringList labels;
    constexpr int Force = StateNode::Force;
    constexpr int Listed = StateNode::Listed;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kSizeCount); ++i) {
        const std::string n = std::to_string(i + 1);
        m_pSetAutoLoop[i] = node->registerProperty("SetAutoLoop" + n, trigger("Idle", "Action"), Force);
        m_pSetAutoLoopState[i] = node->registerProperty("SetAutoLoopState" + n, twoState("Off", "On"), 0);
        const ulvo::refptr<Property> label = node->registerProperty(
            "AutoLoopLabel" + n, StringTranslator::createInitialState(kAutoLoopLabel[i], false), 0);
        if (const auto text = translatorAs<StringTranslator>(label))
            text->setEditable(false);
        m_pCurrentLoopFactor[i]
            = node->registerProperty("CurrentLoopFactor" + n, twoState("Off", "On"), Force | Listed);
        m_matchingSizes.push_back(LU::autoLoopSizeByIndex(static_cast<int>(i)));
        labels << QString::fromLatin1(kAutoLoopLabel[i]);
    }
    m_pDefaultLoopSize = preferences.property(EnginePreference::DefaultLoopSize);
    int defaultIndex = kDefaultIndex;
    if (const auto preference = translatorAs<StringListTranslator>(m_pDefaultLoopSize)) {
        const int found = labelIndex(preference->string());
        if (found >= 0)
            defaultIndex = found;
    }
    m_pAutoLoopIndex = node->registerProperty(
        "AutoLoopIndex", StringListTranslator::createInitialState(defaultIndex, defaultIndex, labels, 0, false), 0);
    m_pAutoLoopEnable = node->registerProperty("AutoLoopEnable", trigger("", ""), 0);
    m_pAutoLoopEnableState = node->registerProperty("AutoLoopEnableState", twoState("Disabled", "Enabled"), 0);
    m_pLoopHalveDouble = node->registerProperty("LoopHalveDouble", DeltaActionTranslator::createInitialState(), 0);
    m_pResetAutoLoopStates = node->registerProperty("ResetAutoLoopStates", trigger("Off", "On"), Force);
    m_pUnload = node->getProperty("Unload");
    m_pQuickloopSize = preferences.property(EnginePreference::QuickloopSize);

    for (std::size_t i = 0; i < static_cast<std::size_t>(kSizeCount); ++i) {
        m_pSetAutoLoop[i]->addObserver(this);
        m_pSetAutoLoopState[i]->addObserver(this);
    }
    for (const ulvo::refptr<Property>& input : { m_pDefaultLoopSize, m_pAutoLoopIndex, m_pAutoLoopEnable,
             m_pLoopHalveDouble, m_pResetAutoLoopStates, m_pUnload, m_pQuickloopSize }) {
        if (input)
            input->addObserver(this);
    }
    m_buttonStates.fill(false);
    m_constructed = true;
}

AutoLoopControl::~AutoLoopControl() = default;

void AutoLoopControl::stateChanged(Property* property)
{
    if (!m_constructed || !property || ControllerChange::isPresentationOnly(property))
        return;
    handleOrPost(this, &AutoLoopControl::handleChange, m_map, m_loopControl, property);
}

void AutoLoopControl::handleChange(Property* p, const Change& change)
{
    if (p != m_pUnload.get() && !m_deckTypeChecker->currentDeckTypeIs(MixerChannelControl::Track))
        return;
    if (p == m_pResetAutoLoopStates.get()) {
        if (change.on) {
            resetStates();
            release(m_pResetAutoLoopStates);
        }
    } else if (p == m_pUnload.get()) {
        if (change.on)
            resetStates();
    } else if (p == m_pQuickloopSize.get()) {
        onQuickLoopSizeChanged();
    } else if (p == m_pAutoLoopEnable.get()) {
        if (change.on)
            onAutoLoopEnable();
    } else if (p == m_pLoopHalveDouble.get()) {
        onLoopHalveDoubleChange(change.type);
    } else if (p == m_pDefaultLoopSize.get()) {
        resetAutoLoopSizeToDefault();
    } else {
        for (std::size_t i = 0; i < static_cast<std::size_t>(kSizeCount); ++i) {
            if (p == m_pSetAutoLoop[i].get()) {
                if (change.on) {
                    onAutoLoop(static_cast<int>(i));
                    release(m_pSetAutoLoop[i]);
                }
                return;
            }
            if (p == m_pSetAutoLoopState[i].get()) {
                m_buttonStates[i] = change.on;
                updateAutoLoopEnabledState();
                return;
            }
        }
    }
}

bool AutoLoopControl::loopActive() const
{
    const ulvo::refptr<LoopOwner> loops = m_loopControl.lock();
    return loops && loops->loopActive();
}

void AutoLoopControl::onAutoLoop(int index)
{
    const ulvo::refptr<LoopOwner> loops = m_loopControl.lock();
    if (!loops)
        return;
    // A lit size only means "this loop" while a loop plays: a light left
    // from a loop that was left starts a new loop instead of doing nothing.
    if (isOn(m_pSetAutoLoopState[static_cast<std::size_t>(index)]) && loops->loopActive())
        loops->disableCurrentLoop();
    else
        quickLoop(index, false);
}

void AutoLoopControl::onAutoLoopEnable()
{
    if (const ulvo::refptr<LoopOwner> loops = m_loopControl.lock()) {
        if (loops->loopActive())
            loops->disableCurrentLoop();
        else if (m_songAnalyzed)
            quickLoop(currentIndex(), false);
    }
    release(m_pAutoLoopEnable);
}

void AutoLoopControl::onLoopHalveDoubleChange(int change)
{
    if (change != kDoubleChange && change != kHalveChange)
        return;
    const ulvo::refptr<LoopOwner> loops = m_loopControl.lock();
    if (!loops)
        return;
    if (loops->loopActive()) {
        if (change == kDoubleChange) {
            (void)loops->schedule(std::make_unique<LoopEvents::DoubleAutoLoop>());
        } else {
            loops->createPreBuffer(loops->beatAfterHalveLoop(), LoopOwner::kJumpPreBufferPurpose);
            (void)loops->schedule(std::make_unique<LoopEvents::HalveAutoLoopDeferred>(true));
        }
        return;
    }
    const auto selector = translatorAs<StringListTranslator>(m_pAutoLoopIndex);
    if (!selector)
        return;
    const auto select = [&](int index) {
        if (index >= 0 && index < kSizeCount)
            selector->setCurrentIdx(index);
    };
    if (change == kDoubleChange) {
        if (selector->editable())
            select(selector->currentIdx() + 1);
        else
            selector->setEditable(true);
    } else {
        if (!selector->editable())
            selector->setEditable(true);
        select(selector->currentIdx() - 1);
    }
}

void AutoLoopControl::onQuickLoopSizeChanged()
{
    const bool on = isOn(m_pQuickloopSize);
    if (on == m_quickLoopSize)
        return;
    m_quickLoopSize = on;
    // Off matches bars (four times the size), on beats again: exact inverses.
    for (double& size : m_matchingSizes)
        size = on ? size / 4.0 : size * 4.0;
}

void AutoLoopControl::fileLoaded()
{
    resetAutoLoopSizeToDefault();
}

void AutoLoopControl::setButtonsEnabled(bool enabled)
{
    setEditable(m_pAutoLoopEnable, enabled);
    setEditable(m_pLoopHalveDouble, enabled);
    if (enabled && !m_songAnalyzed)
        return;
    for (const ulvo::refptr<Property>& button : m_pSetAutoLoop)
        setEditable(button, enabled);
}

bool AutoLoopControl::matches(double size, double length) const
{
    const double d = std::fabs(size - length);
    return d < std::numeric_limits<double>::epsilon()
        || d <= m_relativeError * std::max(std::fabs(size), std::fabs(length));
}

int AutoLoopControl::autoLoopIndex(double sizeInBeats) const
{
    for (std::size_t i = 0; i < m_matchingSizes.size(); ++i) {
        if (matches(m_matchingSizes[i], sizeInBeats))
            return static_cast<int>(i);
    }
    return -1;
}

void AutoLoopControl::updateAutoLoopButtonStates(const ulvoDj::LoopRegion& region)
{
    if (!region.active())
        return;
    const double length = region.length();
    const int k = autoLoopIndex(length);
    for (int i = 0; i < kSizeCount; ++i)
        activateAutoLoopAtIndex(i, i == k);
    const auto selector = translatorAs<StringListTranslator>(m_pAutoLoopIndex);
    if (!selector)
        return;
    if (k >= 0) {
        if (!selector->editable())
            selector->setEditable(true);
        if (selector->currentIdx() != k)
            selector->setCurrentIdx(k);
        return;
    }
    if (selector->editable())
        selector->setEditable(false);
    const int next = std::clamp(LU::autoLoopIndexBySizeInBeats(LU::nextAutoLoopLength(length)), 0, kSizeCount - 1);
    if (selector->currentIdx() != next)
        selector->setCurrentIdx(next);
}

int AutoLoopControl::currentIndex() const
{
    const auto selector = translatorAs<StringListTranslator>(m_pAutoLoopIndex);
    return selector ? selector->currentIdx() : kDefaultIndex;
}

double AutoLoopControl::currentAutoLoopSizeInBeats() const
{
    return LU::autoLoopSizeByIndex(currentIndex());
}

int AutoLoopControl::activeAutoLoopIndex() const
{
    for (std::size_t i = 0; i < m_buttonStates.size(); ++i) {
        if (m_buttonStates[i])
            return static_cast<int>(i);
    }
    return -1;
}

void AutoLoopControl::activateAutoLoopAtIndex(int index, bool on)
{
    if (index < 0 || index >= kSizeCount)
        return;
    setOn(m_pSetAutoLoopState[static_cast<std::size_t>(index)], on);
}

void AutoLoopControl::quickLoop(int index, bool flag)
{
    const ulvo::refptr<LoopOwner> loops = m_loopControl.lock();
    if (!loops)
        return;
    if (loops->loopActive())
        loops->changeLoopLength(index, !flag);
    else
        loops->createAutoLoop(index, !flag);
}

void AutoLoopControl::disableQuickLoop(int)
{
    if (const ulvo::refptr<LoopOwner> loops = m_loopControl.lock())
        loops->disableCurrentLoop();
}

void AutoLoopControl::resetStates()
{
    for (int i = 0; i < kSizeCount; ++i)
        activateAutoLoopAtIndex(i, false);
    setCurrentLoopFactor(-1);
}

void AutoLoopControl::setCurrentLoopFactor(int n)
{
    for (std::size_t i = 0; i < m_pCurrentLoopFactor.size(); ++i)
        setOn(m_pCurrentLoopFactor[i], static_cast<int>(i) == n);
}

void AutoLoopControl::updateAutoLoopEnabledState()
{
    bool any = false;
    for (const bool state : m_buttonStates)
        any = any || state;
    setOn(m_pAutoLoopEnableState, any);
}

void AutoLoopControl::resetAutoLoopSizeToDefault()
{
    const auto preference = translatorAs<StringListTranslator>(m_pDefaultLoopSize);
    const auto selector = translatorAs<StringListTranslator>(m_pAutoLoopIndex);
    if (preference && selector)
        selector->setString(preference->string());
}
