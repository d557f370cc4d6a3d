#include "propertytext.h"

#include "wavfiles.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

namespace enginetool
{

namespace
{

ulvo::refptr<Translator> translatorAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    return property ? property->translator() : ulvo::refptr<Translator>();
}

} // namespace

bool setPropertyText(StateMap* map, const std::string& path, const QString& text)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    if (!translator) {
        complain(QStringLiteral("no value at %1").arg(QString::fromStdString(path)));
        return false;
    }
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get())) {
        for (const bool state : { false, true }) {
            if (twoState->stringForState(state) == text) {
                twoState->toggle(state);
                return true;
            }
        }
    } else if (auto* list = qobject_cast<StringListTranslator*>(translator.get())) {
        const int index = static_cast<int>(list->getQStringList().indexOf(text));
        if (index >= 0) {
            list->setCurrentIdx(index);
            return true;
        }
    } else if (auto* integer = qobject_cast<IntegerTranslator*>(translator.get())) {
        bool ok = false;
        (void)text.toInt(&ok);
        if (ok) {
            integer->setString(text);
            return true;
        }
    } else if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
        bool ok = false;
        (void)text.toFloat(&ok);
        if (ok) {
            number->setString(text);
            return true;
        }
    } else if (auto* string = qobject_cast<StringTranslator*>(translator.get())) {
        string->setString(text);
        return true;
    }
    complain(QStringLiteral("%1 has no value \"%2\"").arg(QString::fromStdString(path), text));
    return false;
}

std::optional<QString> propertyText(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    if (!translator)
        return std::nullopt;
    return translator->string();
}

} // namespace enginetool
