#include "engine/hardwaremixer/mixersimulator.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"

#include <QDebug>

#include <string>

std::optional<int> MixerSimulator::requestedChannels(const QStringList& arguments)
{
    const int at = arguments.indexOf(QLatin1String(kSwitch));
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= arguments.size())
        return 0;
    bool ok = false;
    const int n = arguments.at(at + 1).toInt(&ok, 10);
    return ok ? n : 0;
}

void MixerSimulator::logStart(int channels)
{
    qInfo() << "Mixer Simulator started with" << channels << "channels";
}

MixerSimulator::MixerSimulator(StateMap* stateMap, int channels)
    : StateNode(nullptr, "Mixer", stateMap, false)
{
    if (!stateMap || !isValidChannelCount(channels))
        return;
    m_numberOfChannels = registerProperty(
        "NumberOfChannels", IntegerTranslator::createInitialState(channels, channels, channels), Force);
    for (int k = 1; k <= channels; ++k)
        m_assignments.push_back(registerProperty(
            "ChannelAssignment" + std::to_string(k), StringTranslator::createInitialState("", false), Observe));
}

MixerSimulator::~MixerSimulator() = default;

void MixerSimulator::stateChanged(Property* property)
{
    bool ours = false;
    for (const ulvo::refptr<Property>& assignment : m_assignments)
        ours = ours || assignment.get() == property;
    if (!ours)
        return;
    const QString text = StringTranslator::stringFromState(property->state());
    if (text.isEmpty())
        return;
    // A source sits on one channel: the others that held it let it go.
    for (const ulvo::refptr<Property>& other : m_assignments) {
        if (other.get() == property || StringTranslator::stringFromState(other->state()) != text)
            continue;
        const ulvo::refptr<Translator> translator = other->translator();
        if (auto* string = qobject_cast<StringTranslator*>(translator.get()))
            string->setString(QString());
    }
}
