#include "preferences/EmbeddedPreferencesControl.h"

#include "state/statemap.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QQmlContext>
#include <QStringList>

namespace
{

void setToDefault(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
        controller->setValueToDefault();
}

} // namespace

EmbeddedPreferencesControl::EmbeddedPreferencesControl(StateNode& preferences)
{
    m_screenBrightness = preferences.registerProperty("ScreenBrightness",
        StringListTranslator::createInitialState(3, 3, QStringList { "Low", "Mid", "High", "Max" }, 0, true),
        StateNode::Listed);
    m_layerB = preferences.registerProperty(
        "LayerB", TwoStateTranslator::createInitialState(true, true, "Off", "On", false), StateNode::Listed);
}

void EmbeddedPreferencesControl::resetAll()
{
    setToDefault(m_layerB);
    setToDefault(m_screenBrightness);
}

void EmbeddedPreferencesControl::registerContextProperties(QQmlContext* context)
{
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("LayerViewModeDynamic"), QLatin1String(kLayerViewModeDynamic));
    context->setContextProperty(QStringLiteral("LayerViewMode2Decks"), QLatin1String(kLayerViewMode2Decks));
    context->setContextProperty(QStringLiteral("LayerViewMode4Decks"), QLatin1String(kLayerViewMode4Decks));
}
