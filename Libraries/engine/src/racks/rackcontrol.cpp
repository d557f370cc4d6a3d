#include "engine/racks/rackcontrol.h"

#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

namespace
{

TwoStateTranslator* twoState(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& keep)
{
    keep = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<TwoStateTranslator*>(keep.get());
}

bool readState(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> keep;
    const TwoStateTranslator* translator = twoState(property, keep);
    return translator && translator->state();
}

void redirect(const ulvo::refptr<RedirectProperty>& control, const std::string& target)
{
    if (control)
        control->setupRedirectedProperty(target);
}

} // namespace

RackControl::RackControl(RefcountedStateNode* parent, StateMap* map, int rackIndex)
    : RefcountedStateNode(parent, "Rack" + std::to_string(rackIndex + 1), map, false)
    , m_rackIndex(rackIndex)
{
    m_modeProperty = registerProperty(
        "Mode", TwoStateTranslator::createInitialState(false, false, "Effects", "Riser", false), Observe | Listed);
    m_riserViewProperty = registerProperty(
        "RiserView", TwoStateTranslator::createInitialState(false, false, "Main", "Setup", false), Observe | Listed);
    if (!map)
        return;
    const std::string bank = std::to_string(rackIndex + 1);
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<size_t>(c);
        m_savedSendStates[i] = -1;
        m_sendProperties[i] = map->getProperty("/Engine/Mixer/Channel" + std::to_string(c + 1) + "/FxSend" + bank);
        m_sendProperties[i]->addObserver(this);
        const std::string k = std::to_string(c + 1);
        m_buttonRedirects[i] = map->getRedirectProperty(absolutePropertyPath("EffectRackButton" + k));
        m_touchRedirects[i] = map->getRedirectProperty(absolutePropertyPath("EffectRackTouch" + k));
        m_buttonStateRedirects[i] = map->getRedirectProperty(absolutePropertyPath("EffectRackButtonState" + k));
        m_knobRedirects[i] = map->getRedirectProperty(absolutePropertyPath("EffectRackKnob" + k));
        m_buttonLabelRedirects[i] = map->getRedirectProperty(absolutePropertyPath("EffectButtonLabel" + k));
    }
    m_knob4ShiftRedirect = map->getRedirectProperty(absolutePropertyPath("EffectRackKnob4Shift"));
    m_riserActiveProperty = map->getProperty("/Engine/Mixer/Main/RiserFX" + bank + "/Active");
}

RackControl::~RackControl() = default;

void RackControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_modeProperty.get()) {
        const bool riser = readState(m_modeProperty);
        const bool wasRiser = m_riserMode != 0;
        m_riserMode = riser ? 1 : 0;
        setActive(riser);
        if (riser && !wasRiser)
            enterRiserMode();
        else if (!riser && wasRiser)
            leaveRiserMode();
        redirectProperties();
    } else if (property == m_riserViewProperty.get()) {
        m_setupView = readState(m_riserViewProperty) ? 1 : 0;
        redirectProperties();
    }
}

void RackControl::setActive(bool on)
{
    ulvo::refptr<Translator> keep;
    if (TwoStateTranslator* active = twoState(m_riserActiveProperty, keep))
        active->toggle(on);
}

void RackControl::enterRiserMode()
{
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<size_t>(c);
        ulvo::refptr<Translator> keep;
        TwoStateTranslator* send = twoState(m_sendProperties[i], keep);
        if (!send)
            continue;
        m_savedSendStates[i] = send->state() ? 1 : 0;
        send->toggle(false);
        send->setEditable(false);
    }
}

void RackControl::leaveRiserMode()
{
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<size_t>(c);
        if (m_savedSendStates[i] < 0)
            continue;
        ulvo::refptr<Translator> keep;
        TwoStateTranslator* send = twoState(m_sendProperties[i], keep);
        if (!send)
            continue;
        send->toggle(m_savedSendStates[i] != 0);
        send->setEditable(true);
    }
}

std::string RackControl::target(const char* effects, const char* riserMain, const char* riserSetup) const
{
    const std::string n = std::to_string(m_rackIndex + 1);
    if (m_riserMode == 0)
        return effects ? "/Engine/Mixer/Fx/Bank" + n + "/" + effects : std::string();
    const char* name = m_setupView != 0 ? riserSetup : riserMain;
    return name ? "/Engine/Mixer/Main/RiserFX" + n + "/" + name : std::string();
}

void RackControl::redirectProperties()
{
    // Columns: effects mode (bank n), riser mode "Main" and "Setup" (riser n); null: no target.
    struct Row {
        const char* effects;
        const char* riserMain;
        const char* riserSetup;
    };
    static constexpr Row kButtons[kControls] = {
        { "Button1", "Toggle1", "Length1" },
        { "Button2", "Toggle2", "Length2" },
        { "Button3", "Toggle3", "Length3" },
        { "Rate", "Direction", nullptr },
    };
    static constexpr Row kTouches[kControls] = {
        { "KnobTouch1", "Hold1", nullptr },
        { "KnobTouch2", "Hold2", nullptr },
        { "KnobTouch3", "Hold3", nullptr },
        { "KnobTouch4", "Direction", nullptr },
    };
    static constexpr Row kButtonStates[kControls] = {
        { "Button1", "PadState1", "Length1" },
        { "Button2", "PadState2", "Length2" },
        { "Button3", "PadState3", "Length3" },
        { "Rate", "Direction", nullptr },
    };
    static constexpr Row kKnobs[kControls] = {
        { "Knob1", "PumperDepth", "PumperRate" },
        { "Knob2", "DelayLevel", "DelayTime" },
        { "Knob3", "ReverbLevel", "ReverbTime" },
        { "Mix", "Level", nullptr },
    };
    static constexpr Row kKnob4Shift = { "Rate", "Level", nullptr };
    static constexpr Row kLabels[kControls] = {
        { nullptr, "Length1", "Length1" },
        { nullptr, "Length2", "Length2" },
        { nullptr, "Length3", "Length3" },
        { nullptr, "Direction", nullptr },
    };
    const auto apply = [this](const ulvo::refptr<RedirectProperty>& control, const Row& row) {
        redirect(control, target(row.effects, row.riserMain, row.riserSetup));
    };
    for (int k = 0; k < kControls; ++k)
        apply(m_buttonRedirects[static_cast<size_t>(k)], kButtons[k]);
    for (int k = 0; k < kControls; ++k)
        apply(m_touchRedirects[static_cast<size_t>(k)], kTouches[k]);
    for (int k = 0; k < kControls; ++k)
        apply(m_buttonStateRedirects[static_cast<size_t>(k)], kButtonStates[k]);
    for (int k = 0; k < kControls; ++k)
        apply(m_knobRedirects[static_cast<size_t>(k)], kKnobs[k]);
    apply(m_knob4ShiftRedirect, kKnob4Shift);
    for (int k = 0; k < kControls; ++k)
        apply(m_buttonLabelRedirects[static_cast<size_t>(k)], kLabels[k]);
}
