#include "propertytext.h"

#include "wavfiles.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/plattermiditranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/timetranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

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

bool pressProperty(StateMap* map, const std::string& path, bool on)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    auto* button = qobject_cast<TwoStateTranslator*>(translator.get());
    if (!button) {
        complain(QStringLiteral("%1 is no button").arg(QString::fromStdString(path)));
        return false;
    }
    button->toggle(on);
    return true;
}

std::optional<QString> propertyText(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    if (!translator)
        return std::nullopt;
    // A double (a tempo) has no text of its own.
    if (auto* number = qobject_cast<DoubleTranslator*>(translator.get()))
        return QString::number(number->value());
    return translator->string();
}

bool writeDelta(StateMap* map, const std::string& path, double value, double stampSeconds)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    auto* delta = qobject_cast<DeltaActionTranslator*>(translator.get());
    if (!delta) {
        complain(QStringLiteral("%1 is no delta action").arg(QString::fromStdString(path)));
        return false;
    }
    const float step = static_cast<float>(value);
    if (step >= 0.0f)
        delta->incValue(step, std::numeric_limits<float>::max(), 0.0f, false, false, stampSeconds);
    else
        delta->decValue(-step, std::numeric_limits<float>::max(), 0.0f, false, false, stampSeconds);
    return true;
}

bool writePlatterMessage(StateMap* map, const std::string& path, double diff, double stampMs, double motorDiffMs)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    auto* platter = qobject_cast<PlatterMidiTranslator*>(translator.get());
    if (!platter) {
        complain(QStringLiteral("%1 takes no platter messages").arg(QString::fromStdString(path)));
        return false;
    }
    platter->setValue(diff, stampMs, motorDiffMs);
    return true;
}

bool setPropertyNormalized(StateMap* map, const std::string& path, double value)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
    if (!controller) {
        complain(QStringLiteral("%1 takes no normalised value").arg(QString::fromStdString(path)));
        return false;
    }
    if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
        complain(QStringLiteral("%1: a normalised value is 0 to 1").arg(QString::fromStdString(path)));
        return false;
    }
    // A value that is not editable drops the write; that is no success.
    if (!controller->editable()) {
        complain(QStringLiteral("%1 is not editable").arg(QString::fromStdString(path)));
        return false;
    }
    controller->setValue(static_cast<float>(value), TakeOver::kNone, 0);
    return true;
}

QJsonObject propertyJson(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    if (!translator)
        return QJsonObject { { "registered", false } };
    QJsonObject json { { "registered", true }, { "text", translator->string() } };
    auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
    json["editable"] = controller ? controller->editable() : true;
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get())) {
        json["value"] = twoState->state();
    } else if (auto* list = qobject_cast<StringListTranslator*>(translator.get())) {
        json["value"] = list->currentIdx();
        json["entries"] = QJsonArray::fromStringList(list->getQStringList());
    } else if (auto* integer = qobject_cast<IntegerTranslator*>(translator.get())) {
        json["value"] = integer->getUnnormalized();
    } else if (auto* number = qobject_cast<DoubleTranslator*>(translator.get())) {
        json["value"] = number->value();
    } else if (auto* time = qobject_cast<TimeTranslator*>(translator.get())) {
        // A clock time: its text and its seconds.
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        int hundredths = 0;
        time->getTime(&hours, &minutes, &seconds, &hundredths);
        json["text"] = time->getText();
        json["value"] = hours * 3600.0 + minutes * 60.0 + seconds + hundredths * 0.01;
    } else if (controller) {
        // Continuous values read as the user reads them, not normalised.
        const double v = controller->unnormalized();
        json["value"] = std::isfinite(v) ? QJsonValue(v) : QJsonValue();
    }
    return json;
}

} // namespace enginetool
