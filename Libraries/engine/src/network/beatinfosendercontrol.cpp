#include "engine/network/beatinfosendercontrol.h"

#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>

namespace
{

constexpr double kInitialBeat = 1.414;
constexpr double kInitialBeatLength = 500.0;
constexpr double kInitialTempo = 128.0;
constexpr double kInitialPosition = -1.0;

void setDouble(const ulvo::refptr<Property>& property, double value)
{
    if (const ulvo::refptr<DoubleTranslator> translator = PropertyValues::translatorAs<DoubleTranslator>(property))
        translator->setValue(value);
}

std::string numbered(const char* name, int deck)
{
    return std::string(name) + std::to_string(deck);
}

} // namespace

// ---- BeatInfoHostControl ----

BeatInfoHostControl::BeatInfoHostControl(
    ulvo::INode* parent, StateMap* map, ulvo::refptr<NetworkService::BeatInfoHost> host)
    : RefcountedStateNode(parent, host->id().toString().toStdString(), map, false)
    , m_host(std::move(host))
{
    m_id = registerProperty("Id", StringTranslator::createInitialState(m_host->name().toStdString(), false), 0);
    for (int d = 0; d < kPublishedDecks; ++d) {
        DeckProperties& deck = m_decks[d];
        deck.beat = registerProperty(numbered("Beat", d + 1), DoubleTranslator::createInitialState(kInitialBeat), 0);
        deck.beatLength = registerProperty(
            numbered("BeatLength", d + 1), DoubleTranslator::createInitialState(kInitialBeatLength), 0);
        deck.tempo = registerProperty(numbered("Tempo", d + 1), DoubleTranslator::createInitialState(kInitialTempo), 0);
        deck.positionInSamples = registerProperty(
            numbered("PositionInSamples", d + 1), DoubleTranslator::createInitialState(kInitialPosition), 0);
    }
    m_beat = registerProperty("Beat", DoubleTranslator::createInitialState(kInitialBeat), 0);
    m_beatLength = registerProperty("BeatLength", DoubleTranslator::createInitialState(kInitialBeatLength), 0);
    m_tempo = registerProperty("Tempo", DoubleTranslator::createInitialState(kInitialTempo), 0);
    m_enabled = registerProperty(
        "Enabled", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Observe);
    connect(m_host.get(), &NetworkService::BeatInfoHost::beatInfoChanged, this, &BeatInfoHostControl::beatInfoChanged);
}

BeatInfoHostControl::~BeatInfoHostControl()
{
    // The host lives on the exchange's side and may go there once let go of.
    // Its connection to this control is cut while it is still held: cutting
    // it reads the host, and this object's own end would do so after the
    // member let go of it.
    disconnect(m_host.get(), nullptr, this, nullptr);
}

void BeatInfoHostControl::beatInfoChanged()
{
    const std::vector<DeckBeatInfo> records = m_host->beatInfos();
    const int published = std::min<int>(kPublishedDecks, static_cast<int>(records.size()));
    for (int d = 0; d < published; ++d) {
        const DeckBeatInfo& info = records[static_cast<std::size_t>(d)];
        setDouble(m_decks[d].beat, info.beat);
        setDouble(m_decks[d].beatLength, info.beatLength);
        setDouble(m_decks[d].tempo, info.tempo);
        setDouble(m_decks[d].positionInSamples, info.positionInSamples);
    }
    if (!records.empty()) {
        setDouble(m_beat, records.front().beat);
        setDouble(m_beatLength, records.front().beatLength);
        setDouble(m_tempo, records.front().tempo);
    }
}

void BeatInfoHostControl::stateChanged(Property* property)
{
    if (property != m_enabled.get())
        return;
    m_host->setEnabled(PropertyValues::isOn(property));
}

// ---- BeatInfoSenderControl ----

BeatInfoSenderControl::BeatInfoSenderControl(
    ulvo::INode* parent, StateMap* map, const ulvo::refptr<NetworkService::BeatInfoSender>& sender)
    : RefcountedStateNode(parent, "BeatInfoSenderControl", map, false)
{
    if (!sender)
        return;
    connect(sender.get(), &NetworkService::BeatInfoSender::beatInfoHostAdded, this,
        &BeatInfoSenderControl::beatInfoHostAdded);
    connect(sender.get(), &NetworkService::BeatInfoSender::beatInfoHostRemoved, this,
        &BeatInfoSenderControl::beatInfoHostRemoved);
}

BeatInfoSenderControl::~BeatInfoSenderControl()
{
    for (const ulvo::refptr<BeatInfoHostControl>& control : m_controls)
        control->cleanForDestruction(true);
}

ulvo::refptr<NetworkService::BeatInfoHost> BeatInfoSenderControl::beatInfoHostForUuid(const QUuid& uuid) const
{
    for (const ulvo::refptr<BeatInfoHostControl>& control : m_controls) {
        if (control->uuid() == uuid)
            return control->beatInfoHost();
    }
    return {};
}

void BeatInfoSenderControl::beatInfoHostAdded(ulvo::refptr<NetworkService::BeatInfoHost> host)
{
    if (!host)
        return;
    const ulvo::refptr<StateMap> map = stateMap();
    const ulvo::refptr<BeatInfoHostControl> control(new BeatInfoHostControl(this, map.get(), host));
    m_controls.push_back(control);
    addChildNode(control.get());
}

void BeatInfoSenderControl::beatInfoHostRemoved(ulvo::refptr<NetworkService::BeatInfoHost> host)
{
    if (!host)
        return;
    const QUuid uuid = host->id();
    const auto found = std::find_if(m_controls.begin(), m_controls.end(),
        [&](const ulvo::refptr<BeatInfoHostControl>& control) { return control->uuid() == uuid; });
    if (found == m_controls.end())
        return;
    const ulvo::refptr<BeatInfoHostControl> control = *found;
    m_controls.erase(found);
    control->cleanForDestruction(true);
}
