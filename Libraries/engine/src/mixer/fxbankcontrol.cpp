#include "engine/mixer/fxbankcontrol.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <QStringList>

#include <string>

FxBankControl::FxBankControl(ulvo::INode* parent, StateMap* map, int index)
    : RefcountedStateNode(parent, "Bank" + std::to_string(index + 1), map, false)
    , m_index(index)
{
    const QStringList rates { QStringLiteral("2 Bars"), QStringLiteral("1 Bar"), QStringLiteral("1/2"),
        QStringLiteral("1/4"), QStringLiteral("1/8 T"), QStringLiteral("1/8"), QStringLiteral("1/16") };
    m_rate = registerProperty("Rate", StringListTranslator::createInitialState(3, 3, rates, 0, false), Listed);
    m_mix = registerProperty(
        "Mix", NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 100.0f, 0.0f, "%.1f %%", 0), Listed);
}

FxBankControl::~FxBankControl() = default;

void FxBankControl::setupAssignmentControls()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    for (int k = 0; k < kControls; ++k) {
        const std::string number = std::to_string(k + 1);
        const auto i = static_cast<size_t>(k);
        m_knobs[i] = map->getRedirectProperty(absolutePropertyPath("Knob" + number));
        m_knobTouches[i] = map->getRedirectProperty(absolutePropertyPath("KnobTouch" + number));
        m_buttons[i] = map->getRedirectProperty(absolutePropertyPath("Button" + number));
    }
}
