#include "state/bindings/zqparamwrapper.h"

#include "state/statelogging.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/qkparamtranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr int kRecursionWarningDepth = 20;
constexpr int kRecursionAbortDepth = 40;
constexpr float kSmallestDifference = 1.1920929e-7f; // 2^-23
constexpr float kTolerance = 0.005f;
constexpr float kFineTolerance = 5e-7f;
const char* const kHiddenEntry = "---";

// Whether the object's value `v` should replace the property's `c`.
bool differsSignificantly(float v, float c, float tolerance)
{
    const float difference = v - c;
    if (std::fabs(difference) < kSmallestDifference)
        return false;
    if (c != 0.0f && std::fabs(c) > std::fabs(v))
        return std::fabs(difference / c) > tolerance;
    if (v != 0.0f && std::fabs(v) > std::fabs(c))
        return std::fabs(difference / v) > tolerance;
    return v != c;
}

// The semitone kinds give the centre of the range finer steps.
float semitoneCurve(float m)
{
    if (m > 0.5f)
        return 0.5f + 0.5f * std::sqrt(2.0f * (m - 0.5f));
    if (m < 0.5f)
        return 0.5f - 0.5f * std::sqrt(2.0f * (0.5f - m));
    return 0.5f;
}

float inverseSemitoneCurve(float v)
{
    if (v > 0.5f) {
        const float x = 2.0f * (v - 0.5f);
        return 0.5f + 0.5f * x * x;
    }
    if (v < 0.5f) {
        const float x = 2.0f * (0.5f - v);
        return 0.5f - 0.5f * x * x;
    }
    return 0.5f;
}

int resolveKind(int kind, const qkParameterType* type)
{
    if (kind == -2)
        return -1;
    if (kind < 0) {
        if (dynamic_cast<const qkParameterTypeOnOff*>(type))
            return 0;
        if (dynamic_cast<const qkParameterTypeString*>(type))
            return 5;
    }
    return kind;
}

State normalized(float x, float minimum, float maximum, const char* format, int curve)
{
    return NormalizedFloatTranslator::createInitialState(x, x, minimum, maximum, 0.0f, format, curve, 0, nullptr);
}

QStringList itemTexts(const qkParameterType* type)
{
    int count = 0;
    const char* const* items = type->getItemText(count);
    QStringList texts;
    for (int i = 0; items && i < count; ++i)
        texts.append(QString::fromUtf8(items[i] ? items[i] : ""));
    return texts;
}

// The entries a list parameter shows: the caller's texts without the hidden
// ones when they match the items one for one, else the items.
QStringList shownEntries(const qkParameterType* type, const QStringList& values)
{
    const QStringList items = itemTexts(type);
    if (values.size() != items.size())
        return items;
    QStringList shown;
    for (const QString& value : values) {
        if (value != QLatin1String(kHiddenEntry))
            shown.append(value);
    }
    return shown;
}

// The item position of shown entry `shownIndex` among the caller's texts.
int itemPosition(const QStringList& values, int shownIndex)
{
    if (values.isEmpty())
        return shownIndex;
    int seen = 0;
    for (int position = 0; position < values.size(); ++position) {
        if (values[position] == QLatin1String(kHiddenEntry))
            continue;
        if (seen++ == shownIndex)
            return position;
    }
    return values.size();
}

// "%.<n>f <unit>" from the type's format and unit.
QByteArray floatDisplayFormat(const qkParameterType* type)
{
    const int decimals = qkFormatDecimals(type->getFormatString());
    QByteArray format = decimals < 0 ? QByteArrayLiteral("%.2f") : QStringLiteral("%.%1f").arg(decimals).toLatin1();
    const char* units = type->getUnitsString();
    return format + ' ' + QByteArray(units ? units : "");
}

// The initial state of a parameter of `kind`; the empty state when the kind
// cannot be had for the parameter's type.
State initialState(int kind, float x, float value, const qkParameterInfo& info, const QStringList& values)
{
    const qkParameterType* type = info.type;
    switch (kind) {
    case -1:
        return QkParamTranslator::createInitialState(x, x, "", type->numSteps());
    case 0:
        return TwoStateTranslator::createInitialState(x > 0.0f, x > 0.0f, "Off", "On", false);
    case 1:
        return ActionHoldTranslator::createInitialState(x > 0.0f, x > 0.0f, "Off", "On", false);
    case 2:
        return normalized(x, 0.0f, 100.0f, "%.2f %%", 0);
    case 3:
        return normalized(x, 0.0f, 100.0f, "%.6f %%", 0);
    case 4:
        return BiLinearTranslator::createInitialState(x, x, -100.0f, 0.0f, 100.0f, 0.0f, "%.0f %%");
    case 5: {
        if (!dynamic_cast<const qkParameterTypeString*>(type))
            return State();
        const int index
            = value > ZqParamWrapper::kDefaultValue ? static_cast<int>(value) : type->value2int(info.defaultValue);
        return StringListTranslator::createInitialState(index, index, shownEntries(type, values), 0, true, nullptr);
    }
    case 6: {
        if (!dynamic_cast<const qkParameterTypeInt*>(type))
            return State();
        const int steps = type->numSteps();
        const int top = type->value2int(1.0f);
        QStringList numbers;
        for (int i = top - steps; i <= top; ++i)
            numbers.append(QString::number(i));
        const int index = value > ZqParamWrapper::kDefaultValue ? static_cast<int>(value)
                                                                : type->value2int(info.defaultValue) + steps - top;
        return StringListTranslator::createInitialState(index, index, numbers, 0, true, nullptr);
    }
    case 7:
        return normalized(x, 0.0f, 6.0f, "%.1f dB", NormalizedFloatTranslator::kDecibelBelowMaximum);
    case 8: {
        const auto* range = dynamic_cast<const qkParameterTypeFloat*>(type);
        if (!range)
            return State();
        return normalized(x, range->getMinimum(), range->getMaximum(), floatDisplayFormat(type).constData(), 0);
    }
    case 9:
        return normalized(x, -24.0f, 24.0f, "%.2f Semi", 0);
    case 10:
        return normalized(x, -6.0f, 6.0f, "%.2f Semi", 0);
    case 12:
        return normalized(x, 0.0f, 100.0f, "%.0f %%", 0);
    default:
        return State();
    }
}

// Whether a caller's state of `stateType` can be wrapped as `kind` (11 or 13).
bool callerStateFits(int kind, int stateType)
{
    if (kind == 13)
        return stateType == NormalizedFloatTranslator::kStateType || stateType == BiLinearTranslator::kStateType;
    switch (stateType) {
    case NormalizedFloatTranslator::kStateType:
    case BiLinearTranslator::kStateType:
    case TwoStateTranslator::kStateType:
    case ActionHoldTranslator::kStateType:
    case 3: // trigger action
    case StringListTranslator::kStateType:
        return true;
    default:
        return false;
    }
}

QString propertyPath(const ulvo::refptr<Property>& property)
{
    return property ? QString::fromStdString(property->path()) : QString();
}

void warnFaultyTranslator(const ulvo::refptr<Property>& property)
{
    qCWarning(log_ulvo_statemap_translator).noquote() << "ZqParamWrapper: the translator of" << propertyPath(property)
                                                      << "does not fit its parameter; change ignored";
}

// Bytes of a data block up to its first zero, never past its size.
QByteArray dataText(const char* data, long size)
{
    if (!data || size <= 0)
        return QByteArray();
    const void* zero = std::memchr(data, 0, static_cast<size_t>(size));
    const long length = zero ? static_cast<const char*>(zero) - data : size;
    return QByteArray(data, static_cast<int>(std::min<long>(length, StateChannel::kMaxStateSize)));
}

QString parameterText(qkDSP* dsp, int index, void (qkParameterType::*write)(char*, float) const)
{
    const qkParameterInfo* info = dsp ? dsp->getParameterInfo(index) : nullptr;
    if (!info || !info->type)
        return QString();
    char buffer[kParameterTextSize] = {};
    (info->type->*write)(buffer, dsp->getParameter(index));
    buffer[kParameterTextSize - 1] = 0;
    return QString::fromUtf8(buffer);
}

// Decrements the nesting depth when a stateChanged call returns; the
// outermost return ends a panic.
class DepthGuard
{
public:
    DepthGuard(std::atomic<int>& depth, std::atomic<bool>& panic)
        : m_depth(depth)
        , m_panic(panic)
    {
    }
    ~DepthGuard()
    {
        if (m_depth.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_panic.store(false, std::memory_order_release);
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    std::atomic<int>& m_depth;
    std::atomic<bool>& m_panic;
};

} // namespace

QString value2QString(qkDSP* dsp, int index)
{
    return parameterText(dsp, index, &qkParameterType::value2string);
}

QString unit2QString(qkDSP* dsp, int index)
{
    return parameterText(dsp, index, &qkParameterType::units2string);
}

// --- life -------------------------------------------------------------------------

ZqParamWrapper::ZqParamWrapper(StateNode* node)
    : node(node)
{
}

ZqParamWrapper::~ZqParamWrapper()
{
    proxy.setObserver(nullptr);
    proxy.setDSP(nullptr);
}

void ZqParamWrapper::setDSP(qkDSP* object)
{
    dsp.store(object, std::memory_order_release);
    proxy.setDSP(object);
    proxy.setObserver(this);
    params.clear();
    fixedParams.clear();
}

const qkParameterType* ZqParamWrapper::parameterType(qkDSP* object, int index) const
{
    const qkParameterInfo* info = object ? object->getParameterInfo(index) : nullptr;
    return info ? info->type : nullptr;
}

// --- wrapping ---------------------------------------------------------------------

ulvo::refptr<Property> ZqParamWrapper::_wrapParam(
    int index, const std::string& name, int flags, bool followSetNotify, int kind, float value, QStringList values)
{
    qkDSP* object = dsp.load(std::memory_order_acquire);
    if (!object || !node)
        return {};
    const qkParameterInfo* info = object->getParameterInfo(index);
    if (!info || !info->type)
        return {};
    const int resolved = resolveKind(kind, info->type);
    const float x = value > kDefaultValue ? value : info->defaultValue;
    const State initial = initialState(resolved, x, value, *info, values);
    if (initial.isEmpty()) {
        qCWarning(log_ulvo_statemap_translator).noquote()
            << "ZqParamWrapper: parameter" << index << "cannot be wrapped as kind" << kind << "for"
            << QString::fromStdString(name);
        return {};
    }
    WrappedParam record;
    record.kind = resolved;
    record.index = index;
    record.followSetNotify = followSetNotify;
    record.applyToDsp = (flags & kNotAppliedToDsp) == 0;
    record.property = node->registerProperty(name, initial, flags);
    record.values = std::move(values);
    return store(std::move(record));
}

ulvo::refptr<Property> ZqParamWrapper::_wrapParam(int index, const std::string& name, bool volatileState,
    bool followSetNotify, int kind, float value, QStringList values)
{
    const int flags = volatileState ? StateNode::Observe | StateNode::Force : StateNode::Observe | StateNode::Listed;
    return _wrapParam(index, name, flags, followSetNotify, kind, value, std::move(values));
}

ulvo::refptr<Property> ZqParamWrapper::_wrapParamFromDSPOnly(int index, const std::string& name, bool volatileState,
    bool followSetNotify, int kind, float value, QStringList values)
{
    const int flags = (volatileState ? StateNode::Observe | StateNode::Force : StateNode::Observe | StateNode::Listed)
        | kNotAppliedToDsp;
    return _wrapParam(index, name, flags, followSetNotify, kind, value, std::move(values));
}

ulvo::refptr<Property> ZqParamWrapper::_wrapParam(
    int index, const std::string& name, const State& state, int flags, int kind)
{
    if (!dsp.load(std::memory_order_acquire) || !node)
        return {};
    const int resolved = kind == 13 ? 13 : 11;
    if (!callerStateFits(resolved, state.type())) {
        qCWarning(log_ulvo_statemap_translator).noquote()
            << "ZqParamWrapper: a state of type" << state.type() << "cannot be wrapped as kind" << resolved << "for"
            << QString::fromStdString(name);
        return {};
    }
    WrappedParam record;
    record.kind = resolved;
    record.index = index;
    record.followSetNotify = (flags & 1) != 0;
    record.applyToDsp = (flags & kNotAppliedToDsp) == 0;
    record.property = node->registerProperty(name, state, flags);
    return store(std::move(record));
}

ulvo::refptr<Property> ZqParamWrapper::store(WrappedParam record)
{
    if (!record.property)
        return {};
    const ulvo::refptr<StateMap> map = node->stateMap();
    // Without a restore the object's value wins; a restored value goes to the object.
    if (!map || !map->hasStateDeSerializer())
        _updateProperty(&record);
    _setParameter(&record);
    const ulvo::refptr<Property> property = record.property;
    params.insert_or_assign(record.index, std::move(record));
    return property;
}

ulvo::refptr<Property> ZqParamWrapper::_wrapTextInfo(int id, std::string name, bool volatileState, bool writable)
{
    if (!node)
        return {};
    const int flags = volatileState ? StateNode::Observe : StateNode::Observe | StateNode::Listed;
    TextInfo info;
    info.id = id;
    info.writable = writable;
    info.property = node->registerProperty(name, StringTranslator::createInitialState("", false), flags);
    if (!info.property)
        return {};
    _updateTextInfoProperty(&info);
    textInfos.push_back(info);
    return info.property;
}

void ZqParamWrapper::_fixedParam(int index, float value)
{
    if (dsp.load(std::memory_order_acquire))
        _setParameter(index, value);
    fixedParams.push_back({ index, value });
}

void ZqParamWrapper::_setFixedParameter(FixedParam* param)
{
    if (dsp.load(std::memory_order_acquire))
        _setParameter(param->index, param->value);
}

void ZqParamWrapper::_setAllParameters()
{
    for (auto& entry : params)
        _setParameter(&entry.second);
    if (!dsp.load(std::memory_order_acquire))
        return;
    for (FixedParam& fixed : fixedParams)
        _setParameter(fixed.index, fixed.value);
}

void ZqParamWrapper::_updateAllProperties()
{
    for (auto& entry : params)
        _updateProperty(&entry.second);
}

// --- property to object -------------------------------------------------------------

void ZqParamWrapper::stateChanged(Property* property)
{
    if (!property)
        return;
    const ulvo::refptr<Translator> translator = property->translator();
    if (const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(translator.get())) {
        if (controller->lastChangeType() > 4)
            return;
    }
    if (panic.load(std::memory_order_acquire)) {
        qCWarning(log_ulvo_statemap_translator).noquote()
            << "Panic break active for" << QString::fromStdString(property->path());
        return;
    }
    const int before = depth.fetch_add(1, std::memory_order_acq_rel);
    const DepthGuard guard(depth, panic);
    if (before > kRecursionWarningDepth) {
        qCWarning(log_ulvo_statemap_translator).noquote()
            << "Recursion warning:" << QString::fromStdString(property->path());
        if (before > kRecursionAbortDepth) {
            qCWarning(log_ulvo_statemap_translator) << "Recursion getting out of hand, aborting stack ...";
            panic.store(true, std::memory_order_release);
            return;
        }
    }
    for (auto& entry : params) {
        if (entry.second.property.get() == property && entry.second.applyToDsp) {
            _setParameter(&entry.second);
            return;
        }
    }
    for (TextInfo& info : textInfos) {
        if (info.property.get() == property && info.writable) {
            _setText(&info);
            return;
        }
    }
}

void ZqParamWrapper::_setParameter(int index, float value)
{
    qkDSP* object = dsp.load(std::memory_order_acquire);
    if (object && object->getParameter(index) != value)
        object->setParameter(index, value);
}

void ZqParamWrapper::_setParameter(WrappedParam* param)
{
    qkDSP* object = dsp.load(std::memory_order_acquire);
    float value = 0.0f;
    if (!object || !valueForDsp(*param, object, value))
        return;
    if (!std::isfinite(value)) {
        qCWarning(log_ulvo_statemap_translator).noquote()
            << "ZqParamWrapper: refused a value that is not finite from" << propertyPath(param->property);
        return;
    }
    _setParameter(param->index, value);
}

bool ZqParamWrapper::valueForDsp(WrappedParam& param, qkDSP* object, float& value)
{
    const ulvo::refptr<Translator> translator = param.property->translator();
    if (!translator)
        return false;
    const qkParameterType* type = parameterType(object, param.index);
    bool fits = false;
    switch (param.kind) {
    case -1:
        if (auto* parameter = qobject_cast<QkParamTranslator*>(translator.get())) {
            value = parameter->value();
            fits = true;
        }
        break;
    case 0:
    case 1:
        if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get())) {
            value = twoState->state() ? 1.0f : 0.0f;
            fits = true;
        }
        break;
    case 5:
        if (auto* list = qobject_cast<StringListTranslator*>(translator.get()); list && type) {
            value = type->int2value(itemPosition(param.values, list->currentIdx()));
            fits = true;
        }
        break;
    case 6:
        if (auto* list = qobject_cast<StringListTranslator*>(translator.get()); list && type) {
            value = type->int2value(list->currentIdx() - type->numSteps() + type->value2int(1.0f));
            fits = true;
        }
        break;
    case 9:
    case 10:
        if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
            value = semitoneCurve(number->value());
            fits = true;
        }
        break;
    case 11:
        return getValueFromTranslator(&param, value);
    case 13:
        if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
            value = number->unnormalized();
            fits = true;
        }
        break;
    default: // 2, 3, 4, 7, 8, 12
        if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
            value = number->value();
            fits = true;
        }
        break;
    }
    if (!fits)
        warnFaultyTranslator(param.property);
    return fits;
}

bool ZqParamWrapper::getValueFromTranslator(WrappedParam* param, float& value)
{
    const ulvo::refptr<Translator> translator = param->property->translator();
    if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
        value = number->value();
        return true;
    }
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get())) {
        value = twoState->state() ? 1.0f : 0.0f;
        return true;
    }
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get())) {
        value = list->value();
        return true;
    }
    warnFaultyTranslator(param->property);
    return false;
}

void ZqParamWrapper::_setData(int id, const QString& text)
{
    qkDSP* object = dsp.load(std::memory_order_acquire);
    if (!object)
        return;
    const QByteArray bytes = text.toUtf8();
    object->setData(id, bytes.constData(), bytes.size());
}

void ZqParamWrapper::_setText(TextInfo* info)
{
    qkDSP* object = dsp.load(std::memory_order_acquire);
    if (!object)
        return;
    const ulvo::refptr<Translator> translator = info->property->translator();
    auto* text = qobject_cast<StringTranslator*>(translator.get());
    if (!text)
        return;
    const QString wanted = text->string();
    long size = 0;
    const char* data = object->getData(info->id, size);
    if (data && size > 0 && dataText(data, size) == wanted.toUtf8())
        return;
    _setData(info->id, wanted);
}

// --- object to property -------------------------------------------------------------

void ZqParamWrapper::notify(qkDSP* object, int code, int index, float, const void*, int)
{
    if (!object || object != dsp.load(std::memory_order_acquire))
        return;
    switch (code) {
    case kObjectGone:
        dsp.store(nullptr, std::memory_order_release);
        break;
    case kDataChanged:
        for (TextInfo& info : textInfos) {
            if (info.id == index)
                _updateTextInfoProperty(&info);
        }
        break;
    case kParameterChanged:
    case kParameterSet: {
        const auto it = params.find(index);
        if (it != params.end() && (code == kParameterChanged || it->second.followSetNotify))
            _updateProperty(&it->second);
        break;
    }
    default:
        break;
    }
}

void ZqParamWrapper::_updateTextInfoProperty(TextInfo* info)
{
    qkDSP* object = dsp.load(std::memory_order_acquire);
    if (!object)
        return;
    long size = 0;
    const char* data = object->getData(info->id, size);
    if (!data || size <= 0)
        return;
    const ulvo::refptr<Translator> translator = info->property->translator();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get()))
        text->setString(QString::fromUtf8(dataText(data, size)));
}

qkDSP* ZqParamWrapper::currentValue(const WrappedParam& param, float& value) const
{
    qkDSP* object = dsp.load(std::memory_order_acquire);
    if (!object)
        return nullptr;
    value = object->getParameter(param.index);
    return std::isfinite(value) ? object : nullptr;
}

void ZqParamWrapper::_updateProperty(WrappedParam* param)
{
    float v = 0.0f;
    qkDSP* object = currentValue(*param, v);
    if (!object)
        return;
    const ulvo::refptr<Translator> translator = param->property->translator();
    const qkParameterType* type = parameterType(object, param->index);
    bool fits = false;
    switch (param->kind) {
    case -1:
        if (qobject_cast<QkParamTranslator*>(translator.get()) && type) {
            const QByteArray text = (value2QString(object, param->index) + unit2QString(object, param->index)).toUtf8();
            const float defaultValue = object->getParameterInfo(param->index)->defaultValue;
            param->property->replace(
                QkParamTranslator::createInitialState(v, defaultValue, text.constData(), type->numSteps()), true);
            fits = true;
        }
        break;
    case 0:
    case 1:
        if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get())) {
            if (twoState->state() != (v > 0.5f))
                twoState->toggle(v > 0.5f);
            fits = true;
        }
        break;
    case 5:
    case 6:
        if (auto* list = qobject_cast<StringListTranslator*>(translator.get()); list && type) {
            int listIndex = type->value2int(v);
            if (param->kind == 6)
                listIndex += type->numSteps() - type->value2int(1.0f);
            if (listIndex != list->currentIdx())
                list->setCurrentIdx(listIndex);
            fits = true;
        }
        break;
    case 9:
    case 10:
        if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
            const float t = inverseSemitoneCurve(v);
            if (std::fabs(t - number->value()) > kTolerance)
                number->setValue(t, 0, 0);
            fits = true;
        }
        break;
    case 11:
        updateProperly(param);
        return;
    case 13:
        if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
            if (differsSignificantly(v, number->unnormalized(), kTolerance))
                number->setUnnormalized(v);
            fits = true;
        }
        break;
    default: // 2, 3, 4, 7, 8, 12
        if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
            if (differsSignificantly(v, number->value(), param->kind == 3 ? kFineTolerance : kTolerance))
                number->setValue(v, 0, 0);
            fits = true;
        }
        break;
    }
    if (!fits && translator)
        warnFaultyTranslator(param->property);
}

void ZqParamWrapper::updateProperly(WrappedParam* param)
{
    float v = 0.0f;
    qkDSP* object = currentValue(*param, v);
    if (!object)
        return;
    const ulvo::refptr<Translator> translator = param->property->translator();
    if (auto* number = qobject_cast<NormalizedFloatTranslator*>(translator.get())) {
        if (std::fabs(v - number->value()) > kTolerance)
            number->setValue(v, 0, 0);
    } else if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get())) {
        if (twoState->state() != (v > 0.5f))
            twoState->toggle(v > 0.5f);
    } else if (auto* list = qobject_cast<StringListTranslator*>(translator.get())) {
        if (const qkParameterType* type = parameterType(object, param->index)) {
            const int listIndex = type->value2int(v) - type->getMin();
            if (listIndex != list->currentIdx())
                list->setCurrentIdx(listIndex);
        }
    } else if (translator) {
        warnFaultyTranslator(param->property);
    }
}
