#include "state/translator.h"

#include "ulvo/heardsignal.h"

#include "state/property.h"
#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/bilineartranslator.h"
#include "state/translators/selectablestringlisttranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringmaptranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/bytearraytranslator.h"
#include "state/translators/buffertranslator.h"
#include "state/translators/colortranslator.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/metertranslator.h"
#include "state/translators/pingtranslator.h"
#include "state/translators/plattermiditranslator.h"
#include "state/translators/qkparamtranslator.h"
#include "state/translators/timetranslator.h"
#include "state/translators/urltranslator.h"
#include "state/translators/zirlanetranslator.h"

#include <QCoreApplication>

Translator::Translator(Property* property)
    : m_property(property)
{
}

Translator::Translator()
{
    qFatal(
        "%s", qPrintable(QCoreApplication::translate("FatalWarning", "WARNING: A SURPRISINGLY FATAL ERROR OCCURRED")));
}

Translator::~Translator() = default;

State Translator::modifyState(const State& current, const State&)
{
    return current;
}

void Translator::sendStateReplace(const State& state)
{
    ulvo::refptr<Property> owner = property();
    if (!owner)
        return;
    if (ulvo::refptr<StateMap> map = owner->stateMap())
        map->sendStateReplace(owner.get(), state);
}

void Translator::sendStateModify(const State& state)
{
    ulvo::refptr<Property> owner = property();
    if (!owner)
        return;
    ulvo::refptr<StateMap> map = owner->stateMap();
    if (!map)
        return;
    // The step's one modification goes over the state it was computed from;
    // whatever observers send meanwhile goes the ordinary way.
    if (BasisFrame* frame = activeFrame(); frame && frame->hasBasis && !frame->sent) {
        frame->sent = true;
        if (!map->sendStateModifyIfUnchanged(owner.get(), frame->basis, state))
            frame->stale = true;
        return;
    }
    map->sendStateModify(owner.get(), state);
}

bool Translator::merge(const State&, State&)
{
    return false;
}

QString Translator::string()
{
    return QString();
}

void Translator::resetNonValueRelated() { }

namespace
{
// The translator whose onStateChanged runs on this thread for a map known to
// tell translators; nested notifications of others put theirs in between.
thread_local const void* t_toldByMap = nullptr;

class ToldByMapScope
{
public:
    explicit ToldByMapScope(const void* translator) noexcept
        : m_enclosing(t_toldByMap)
    {
        t_toldByMap = translator;
    }
    ~ToldByMapScope() { t_toldByMap = m_enclosing; }
    ToldByMapScope(const ToldByMapScope&) = delete;
    ToldByMapScope& operator=(const ToldByMapScope&) = delete;

private:
    const void* const m_enclosing;
};
} // namespace

void Translator::onStateChanged()
{
    if (t_toldByMap == this || mapNotifiesTranslators())
        ulvo::emitIfHeard<&Translator::stateChanged>(*this);
}

void Translator::onStateChangedToldByMap()
{
    const ToldByMapScope scope(this);
    onStateChanged();
}

void Translator::onStateRejected()
{
    if (mapNotifiesTranslators())
        emit stateRejected();
}

int Translator::stateType() const
{
    return m_state.load().type();
}

State Translator::propertyState() const
{
    State state = m_state.load();
    if (BasisFrame* frame = activeFrame(); frame && !frame->hasBasis) {
        frame->basis = state;
        frame->hasBasis = true;
    }
    return state;
}

void Translator::setState(const State& state)
{
    // Brought into the translator's own form before it is published.
    State stored = state;
    normalizeState(stored);
    // The replaced bytes go with their last copy, outside any lock.
    m_state.exchange(stored);
    stateStored(stored);
}

bool Translator::compareAndSetState(const State& expected, const State& desired)
{
    if (!m_state.compareExchange(expected, desired))
        return false;
    stateStored(desired);
    return true;
}

// --- modifyFromCurrent -----------------------------------------------------------

namespace
{
// A plain pointer: frames live on the stack of the running step.
thread_local void* t_basisFrame = nullptr;
} // namespace

Translator::BasisFrame::BasisFrame(const Translator* translator) noexcept
    : translator(translator)
    , enclosing(static_cast<BasisFrame*>(t_basisFrame))
{
    t_basisFrame = this;
}

Translator::BasisFrame::~BasisFrame()
{
    t_basisFrame = enclosing;
}

Translator::BasisFrame* Translator::activeFrame() const noexcept
{
    auto* frame = static_cast<BasisFrame*>(t_basisFrame);
    return frame && frame->translator == this ? frame : nullptr;
}

void Translator::stateStored(const State&) { }

void Translator::normalizeState(State&) const { }

ulvo::refptr<Property> Translator::property() const
{
    return m_property.lock();
}

QString Translator::toString()
{
    const State state = propertyState();
    return QStringLiteral("State:\n\tType: %1\n\tSize: %2").arg(state.type()).arg(state.size());
}

QString Translator::valueOf()
{
    return toString();
}

ulvo::refptr<StateMap> Translator::stateMap() const
{
    ulvo::refptr<Property> owner = property();
    return owner ? owner->stateMap() : ulvo::refptr<StateMap>();
}

bool Translator::mapNotifiesTranslators() const
{
    ulvo::refptr<StateMap> map = stateMap();
    return map && map->notifyTranslatorsOnStateChange();
}

// --- TranslatorFactory ---------------------------------------------------------

Translator* TranslatorFactory::createTranslator(Property* property, int type)
{
    switch (type) {
    case 0:
        return new NormalizedFloatTranslator(property);
    case 1:
        return new TwoStateTranslator(property);
    case 2:
        return new ActionHoldTranslator(property);
    case 3:
        return new ActionTriggerTranslator(property);
    case 7:
        return new DeltaActionTranslator(property);
    case 10:
        return new IntegerTranslator(property);
    case 6:
        return new ChildListTranslator(property);
    case 8:
        return new StringTranslator(property);
    case 14:
        return new DoubleTranslator(property);
    case 15:
        return new ByteArrayTranslator(property);
    case 16:
        return new ColorTranslator(property);
    case 17:
        return new Int64ArrayTranslator(property);
    case 20:
        return new BufferTranslator(property);
    case 9:
        return new PingTranslator(property);
    case 21:
        return new QkParamTranslator(property);
    case 24:
        return new LockFreeRingBufferTranslator(property);
    case 26:
        return new PlatterMidiTranslator(property);
    case 13:
        return new MeterTranslator(property);
    case 12:
        return new TimeTranslator(property);
    case 18:
        return new TimeCodeTranslator(property);
    case 19:
        return new TimeCodeLengthTranslator(property);
    case 23:
        return new ZIRLaneTranslator(property);
    case 27:
        return new UrlTranslator(property);
    case 4:
        return new StringListTranslator(property);
    case 5:
        return new SelectableStringListTranslator(property);
    case 11:
        return new BiLinearTranslator(property);
    case 25:
        return new StringMapTranslator(property);
    default:
        return nullptr;
    }
}

State TranslatorFactory::createInitialState(int type)
{
    switch (type) {
    case 0:
        return NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "%.0f", 0);
    case 1:
        return TwoStateTranslator::createInitialState(false, false, "No", "Yes", false);
    case 3:
        return ActionTriggerTranslator::createInitialState(false, false, "Off", "On");
    case 7:
        return DeltaActionTranslator::createInitialState();
    case 10:
        return IntegerTranslator::createInitialState(0, -16777216, 16777216);
    case 8:
        return StringTranslator::createInitialState();
    case 27:
        return UrlTranslator::createInitialState(QUrl(), false);
    case 4:
        return StringListTranslator::createInitialStateCStr(0, 0, {}, 0, true, nullptr);
    default:
        return State();
    }
}

void TranslatorFactory::cleanSerializedState(State* state, char* data)
{
    if (!state)
        return;
    switch (state->type()) {
    case 0:
        NormalizedFloatTranslator::cleanSerializedState(state, data);
        break;
    case 1:
    case 2:
    case 3:
        TwoStateTranslator::cleanSerializedState(state, data);
        break;
    case 7:
        DeltaActionTranslator::cleanSerializedState(state, data);
        break;
    case 4:
        StringListTranslator::cleanSerializedState(state, data);
        break;
    case 11:
        BiLinearTranslator::cleanSerializedState(state, data);
        break;
    default:
        break;
    }
}
