// Every translator against states and modifications from outside: a property
// takes a state of the chosen type as it came, then the input drives a
// sequence of modifications, replaces, readers (every Qt property of the
// translator and the controller-input interface), setters with odd numbers,
// the JSON form both ways and the clean-up the state files apply.
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/fuzzinput.h"
#include "testsupport/fuzzqtapplication.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QString>

#include <array>

namespace
{

// Every state type with a translator, except the ring buffer's: its states
// hold addresses of the process that made them and never cross a channel.
constexpr std::array<int, 26> kTypes
    = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 25, 26, 27 };

// The modification numbers the translators and properties know.
constexpr std::array<std::int32_t, 12> kModificationBases
    = { 1001, 1016, 1023, 1030, 1039, 1041, 1044, 1046, 1049, 1053, 1055, 4001 };

bool hasJsonForm(int type)
{
    return type != 6 && type != 9 && type != 20 && type != 24;
}

std::int32_t modificationType(testsupport::FuzzInput& input)
{
    const std::uint8_t pick = input.take<std::uint8_t>();
    if (pick < 0xC0)
        return kModificationBases[pick % kModificationBases.size()] + input.take<std::uint8_t>() % 16;
    if (pick < 0xE0)
        return static_cast<std::int32_t>(pick) - 0xD0; // small numbers, colours (16) among them
    return input.take<std::int32_t>();
}

float number(testsupport::FuzzInput& input)
{
    static constexpr std::array<float, 8> kOdd = { 0.0f, 1.0f, -1.0f, 0.5f, 1e30f, -1e30f,
        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    const std::uint8_t pick = input.take<std::uint8_t>();
    return pick < 0x80 ? kOdd[pick % kOdd.size()] : input.take<float>();
}

void readEverything(Translator& translator)
{
    const QMetaObject* meta = translator.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        meta->property(i).read(&translator);
    const QString text = translator.string();
    translator.toString();
    // The undecoded text comparison agrees with the decoded text, and sees
    // any change to it.
    if (auto* strings = qobject_cast<StringTranslator*>(&translator)) {
        if (!strings->holdsString(text))
            __builtin_trap();
        QString lastChanged = text;
        if (!lastChanged.isEmpty())
            lastChanged.back() = QChar(lastChanged.back().unicode() ^ 1);
        for (const QString& other : { lastChanged, text + QLatin1Char('a'), text + QChar(0) }) {
            if (other != text && strings->holdsString(other))
                __builtin_trap();
        }
    }
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(&translator)) {
        controller->value();
        controller->defaultValue();
        controller->getText();
        controller->getType();
        controller->lastChangeType();
        controller->flashing();
        controller->editable();
        controller->unnormalized();
    }
}

void control(ExternalControllerTranslator& controller, testsupport::FuzzInput& input)
{
    switch (input.choose(10)) {
    case 0:
        controller.setValue(number(input), input.take<std::uint32_t>(), input.take<std::uint32_t>());
        break;
    case 1:
        controller.incValue(number(input), number(input), number(input), input.takeBool(), input.takeBool(), 0.0);
        break;
    case 2:
        controller.decValue(number(input), number(input), number(input), input.takeBool(), input.takeBool(), 0.0);
        break;
    case 3:
        controller.setValueToDefault();
        break;
    case 4:
        controller.storeState();
        break;
    case 5:
        controller.restoreState();
        break;
    case 6:
        controller.setSoftValue(number(input));
        break;
    case 7:
        controller.setFlashing(input.takeBool());
        break;
    case 8:
        controller.setEditable(input.takeBool());
        break;
    default:
        controller.resetSoftTakeOver();
        controller.loseLock();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    testsupport::FuzzInput input(data, size);
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const int type = kTypes[input.choose(kTypes.size())];
    const QByteArray initial = input.takeBytes(true);
    const ulvo::refptr<Property> property
        = map->registerProperty("/Fuzz/Value", State(type, initial.constData(), initial.size()), true);

    for (int step = 0; step < 64 && !input.empty(); ++step) {
        const ulvo::refptr<Translator> translator = property->translator();
        if (!translator)
            break;
        switch (input.choose(7)) {
        case 0: {
            const std::int32_t modification = modificationType(input);
            const QByteArray bytes = input.takeBytes();
            map->stateModify(property->path(), State(modification, bytes.constData(), bytes.size()));
            break;
        }
        case 1: {
            const QByteArray bytes = input.takeBytes(true);
            map->stateReplace(property->path(), State(type, bytes.constData(), bytes.size()));
            break;
        }
        case 2:
            readEverything(*translator);
            break;
        case 3:
            if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
                control(*controller, input);
            break;
        case 4:
            if (hasJsonForm(property->stateType())) {
                QJsonObject json;
                translator->toJson(json, property->state());
                translator->fromJson(json);
            }
            break;
        case 5:
            if (hasJsonForm(property->stateType()))
                translator->fromJson(QJsonDocument::fromJson(input.takeBytes(true)).object());
            break;
        default: {
            State copy = property->state().deepCopy();
            map->translatorFactory()->cleanSerializedState(&copy, copy.mutableData());
            map->stateReplace(property->path(), copy);
            break;
        }
        }
    }
    if (const ulvo::refptr<Translator> translator = property->translator())
        readEverything(*translator);
    return 0;
}
