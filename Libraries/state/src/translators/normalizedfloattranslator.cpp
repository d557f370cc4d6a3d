#include "state/translators/normalizedfloattranslator.h"

#include "ulvo/heardsignal.h"

#include "state/statelogging.h"
#include "state/statepayload.h"
#include "state/translators/translatortext.h"

#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr const char* kKind = "NormalizedFloat";
constexpr const char* kDefaultFormat = "%.0f";
constexpr float kGainTaperScale = 0.044282302f;
constexpr float kGainTaperExponent = 4.515f;
// Value modifications whose change type is this keep the previous code.
constexpr std::uint32_t kKeepChangeType = 0xFFFFFFFFu;

using StatePayload::put;

float clampPosition(float position)
{
    if (std::isnan(position))
        return 0.0f;
    return std::min(1.0f, std::max(0.0f, position));
}

// Payload of a value modification (1001), 20 bytes packed.
struct ValuePayload {
    std::uint32_t changeType = 0;
    std::uint32_t takeOverType = 0;
    float value = 0.0f;
    double timestamp = 0.0;

    bool read(const State& modification)
    {
        return StatePayload::unpack(modification, changeType, takeOverType, value, timestamp);
    }
};

// What a curve needs of a state: far less to read than the whole fixed part.
struct CurveFields {
    float minimum = 0.0f;
    float maximum = 1.0f;
    float grid = 0.0f;
    std::int32_t normalizeAlgo = 0;

    // False when `state` is shorter than the fixed part.
    bool read(const State& state) noexcept
    {
        return state.size() >= NormalizedFloatData::kSize && state.read(NormalizedFloatData::kMinimumOffset, minimum)
            && state.read(NormalizedFloatData::kMaximumOffset, maximum)
            && state.read(NormalizedFloatData::kGridOffset, grid)
            && state.read(NormalizedFloatData::kNormalizeAlgoOffset, normalizeAlgo);
    }
};

} // namespace

const float NormalizedFloatTranslator::kAllenHeathDecibelPartThresholdLin
    = std::pow(10.0f, NormalizedFloatTranslator::kAllenHeathDecibelPartThresholdDbfs / 20.0f);
const float NormalizedFloatTranslator::kAllenHeathLinearSlope
    = NormalizedFloatTranslator::kAllenHeathDecibelPartThresholdLin
    / NormalizedFloatTranslator::kAllenHeathDecibelPartThresholdValue;

// --- NormalizedFloatData -------------------------------------------------------

bool NormalizedFloatData::read(const State& state, NormalizedFloatData& out) noexcept
{
    if (state.size() < kSize || !state.data())
        return false;
    const char* data = state.data();
    NormalizedFloatData result;
    result.header = ControllerHeader::fromBytes(data);
    std::memcpy(&result.timestamp, data + kTimestampOffset, sizeof(double));
    std::memcpy(&result.value, data + kValueOffset, sizeof(float));
    std::memcpy(&result.defaultValue, data + kDefaultValueOffset, sizeof(float));
    std::memcpy(&result.softValue, data + kSoftValueOffset, sizeof(float));
    std::memcpy(&result.storedValue, data + kStoredValueOffset, sizeof(float));
    std::memcpy(&result.minimum, data + kMinimumOffset, sizeof(float));
    std::memcpy(&result.maximum, data + kMaximumOffset, sizeof(float));
    std::memcpy(&result.grid, data + kGridOffset, sizeof(float));
    std::memcpy(&result.normalizeAlgo, data + kNormalizeAlgoOffset, sizeof(std::int32_t));
    std::memcpy(result.format, data + kFormatOffset, kFormatSize);
    out = result;
    return true;
}

void NormalizedFloatData::write(char* data) const noexcept
{
    // An empty state has no bytes to write into.
    if (!data)
        return;
    header.write(data);
    std::memset(data + ControllerHeader::kSize, 0, 4);
    put(data, kTimestampOffset, timestamp);
    put(data, kValueOffset, value);
    put(data, kDefaultValueOffset, defaultValue);
    put(data, kSoftValueOffset, softValue);
    put(data, kStoredValueOffset, storedValue);
    put(data, kMinimumOffset, minimum);
    put(data, kMaximumOffset, maximum);
    put(data, kGridOffset, grid);
    put(data, kNormalizeAlgoOffset, normalizeAlgo);
    std::memcpy(data + kFormatOffset, format, kFormatSize);
}

// --- construction and class functions ------------------------------------------

NormalizedFloatTranslator::NormalizedFloatTranslator(Property* property)
    : Translator(property)
{
}

NormalizedFloatTranslator::NormalizedFloatTranslator()
    : Translator()
{
}

State NormalizedFloatTranslator::createInitialState(float value, float defaultValue, float minimum, float maximum,
    float grid, const char* format, int curve, int extraBytes, char** data)
{
    const std::int32_t extension = std::max(0, extraBytes);
    State state(kStateType, NormalizedFloatData::kSize + extension);
    NormalizedFloatData fields;
    fields.value = value;
    fields.softValue = value;
    fields.defaultValue = defaultValue;
    fields.storedValue = defaultValue;
    fields.minimum = minimum;
    fields.maximum = maximum;
    fields.grid = grid;
    fields.normalizeAlgo = curve;
    const size_t length = format ? std::strlen(format) : 0;
    if (length < static_cast<size_t>(NormalizedFloatData::kFormatSize)) {
        if (length > 0)
            std::memcpy(fields.format, format, length);
    } else {
        qCWarning(log_ulvo_statemap_translator).noquote() << "Error: Format string to long (" << format << ")";
    }
    fields.write(state.mutableData());
    if (extension > 0)
        std::memset(state.mutableData() + NormalizedFloatData::kSize, 0, static_cast<size_t>(extension));
    if (data)
        *data = state.mutableData();
    return state;
}

void NormalizedFloatTranslator::cleanSerializedState(State* state, char* data)
{
    if (state)
        ControllerHeader::cleanSerialized(data, state->size());
}

float NormalizedFloatTranslator::normalize(float u, float m, float M, int curve)
{
    float p = 0.0f;
    switch (curve) {
    case kBipolar:
        p = u <= 0.0f ? (u - m) / (-2.0f * m) : u / (2.0f * M) + 0.5f;
        break;
    case kDecibelToGain:
        p = std::pow(10.0f, u * 0.05f);
        break;
    case kSignedSquare: {
        float s = std::min(1.0f, std::sqrt(std::fabs(u) / M));
        if (u < 0.0f)
            s = -s;
        p = s * 0.5f + 0.5f;
        break;
    }
    case kSquare:
        p = m == M ? 0.0f : std::sqrt((std::min(std::max(u, m), M) - m) / (M - m));
        break;
    case kLogarithmic:
        p = std::log(u / m) / std::log(M / m);
        break;
    case kGainTaper:
        p = std::log(u / kGainTaperScale + 1.0f) / kGainTaperExponent;
        break;
    case kDecibelBelowMaximum:
        // Above the maximum the position saturates at the top, as on every other curve.
        if (u <= -200.0f)
            p = 0.0f;
        else if (u <= M)
            p = std::pow(10.0f, (u - M) * 0.05f);
        else
            p = 1.0f;
        break;
    case kMixerFader:
        p = u > kAllenHeathDecibelPartThresholdLin ? 20.0f * std::log10(u) / -kAllenHeathDecibelSlope + 1.0f
                                                   : u / kAllenHeathLinearSlope;
        break;
    case kLinear:
    case kBalance:
    default:
        p = m == M ? 0.0f : (std::min(std::max(u, m), M) - m) / (M - m);
        break;
    }
    return clampPosition(p);
}

float NormalizedFloatTranslator::unnormalizeCurve(float p, float m, float M, int curve)
{
    switch (curve) {
    case kBipolar:
        return p <= 0.5f ? m * (-2.0f * p) + m : (p - 0.5f) * M * 2.0f;
    case kDecibelToGain:
        return 20.0f * std::log10(p);
    case kSignedSquare: {
        const float b = 2.0f * p - 1.0f;
        const float sign = b < 0.0f ? -1.0f : (b > 0.0f ? 1.0f : 0.0f);
        return sign * M * b * b;
    }
    case kSquare:
        return (M - m) * p * p + m;
    case kLogarithmic:
        return m * std::exp(std::log(M / m) * p);
    case kGainTaper:
        return (std::exp(kGainTaperExponent * p) - 1.0f) * kGainTaperScale;
    case kDecibelBelowMaximum:
        return 20.0f * std::log10(std::max(p, 1e-10f)) + M;
    case kMixerFader:
        return p > kAllenHeathDecibelPartThresholdValue
            ? std::pow(10.0f, ((1.0f - p) * kAllenHeathDecibelSlope) / 20.0f)
            : p * kAllenHeathLinearSlope;
    case kLinear:
    case kBalance:
    default:
        return (M - m) * p + m;
    }
}

float NormalizedFloatTranslator::roundToGrid(float u, float grid)
{
    if (!(grid > 0.0f))
        return u;
    return static_cast<float>(std::trunc(std::floor(static_cast<double>(u) / grid + 0.5)) * grid);
}

// --- helpers ---------------------------------------------------------------------

bool NormalizedFloatTranslator::stateTypeAccepted(const State& state) const
{
    return state.type() == kStateType;
}

bool NormalizedFloatTranslator::readAccepted(State& state, NormalizedFloatData& data) const
{
    state = propertyState();
    if (stateTypeAccepted(state) && NormalizedFloatData::read(state, data))
        return true;
    logTranslatorWrongType(kKind);
    return false;
}

bool NormalizedFloatTranslator::checkFinite(float value) const
{
    return acceptFiniteValue(this, value);
}

void NormalizedFloatTranslator::sendValue(
    float position, std::uint32_t changeType, std::uint32_t takeOverType, double timestamp)
{
    sendStateModify(StatePayload::pack(kModifyValue, changeType, takeOverType, position, timestamp));
}

float NormalizedFloatTranslator::normalize(const State& state, float value) const
{
    CurveFields curve;
    if (!curve.read(state))
        return 0.0f;
    return normalize(value, curve.minimum, curve.maximum, curve.normalizeAlgo);
}

float NormalizedFloatTranslator::unnormalize(const State& state, float position) const
{
    CurveFields curve;
    if (!curve.read(state))
        return 0.0f;
    return roundToGrid(unnormalizeCurve(position, curve.minimum, curve.maximum, curve.normalizeAlgo), curve.grid);
}

// --- readers ---------------------------------------------------------------------

float NormalizedFloatTranslator::value() const
{
    const State state = propertyState();
    float result = 0.0f;
    if (!stateTypeAccepted(state) || state.size() < NormalizedFloatData::kSize
        || !state.read(NormalizedFloatData::kValueOffset, result)) {
        logTranslatorWrongType(kKind);
        return 0.0f;
    }
    return result;
}

float NormalizedFloatTranslator::defaultValue() const
{
    return readField(&NormalizedFloatData::defaultValue, 0.0f);
}

float NormalizedFloatTranslator::softValue() const
{
    return readField(&NormalizedFloatData::softValue, 0.0f);
}

bool NormalizedFloatTranslator::showSoft() const
{
    State state;
    NormalizedFloatData data;
    return readAccepted(state, data) && data.header.showSoft != 0;
}

int NormalizedFloatTranslator::lastChangeType() const
{
    State state;
    NormalizedFloatData data;
    return readAccepted(state, data) ? data.header.lastChangeType : 0;
}

int NormalizedFloatTranslator::lastTakeOverType() const
{
    State state;
    NormalizedFloatData data;
    return readAccepted(state, data) ? data.header.lastTakeOverType : 0;
}

bool NormalizedFloatTranslator::flashing() const
{
    State state;
    NormalizedFloatData data;
    return readAccepted(state, data) && data.header.flashing != 0;
}

bool NormalizedFloatTranslator::editable() const
{
    State state;
    NormalizedFloatData data;
    return readAccepted(state, data) && data.header.editable != 0;
}

float NormalizedFloatTranslator::unnormalized() const
{
    State state;
    NormalizedFloatData data;
    return readAccepted(state, data) ? unnormalize(state, data.value) : 0.0f;
}

float NormalizedFloatTranslator::minimum() const
{
    return readField(&NormalizedFloatData::minimum, 0.0f);
}

float NormalizedFloatTranslator::maximum() const
{
    return readField(&NormalizedFloatData::maximum, 0.0f);
}

float NormalizedFloatTranslator::grid() const
{
    return readField(&NormalizedFloatData::grid, 0.0f);
}

double NormalizedFloatTranslator::timestamp() const
{
    return readField(&NormalizedFloatData::timestamp, 0.0);
}

int NormalizedFloatTranslator::normalizeAlgo() const
{
    return readField(&NormalizedFloatData::normalizeAlgo, 0);
}

QString NormalizedFloatTranslator::format() const
{
    State state;
    NormalizedFloatData data;
    if (!readAccepted(state, data))
        return QString();
    return QString::fromUtf8(TranslatorText::fieldBytes(data.format, NormalizedFloatData::kFormatSize));
}

float NormalizedFloatTranslator::zeroValue() const
{
    State state;
    NormalizedFloatData data;
    return readAccepted(state, data) ? clampPosition(normalize(state, 0.0f)) : 0.0f;
}

QString NormalizedFloatTranslator::getType() const
{
    return QStringLiteral("ContinuousValue");
}

QString NormalizedFloatTranslator::getText()
{
    return string();
}

QString NormalizedFloatTranslator::string()
{
    State state;
    NormalizedFloatData data;
    if (!readAccepted(state, data))
        return QString();
    return valueText(state, data);
}

QString NormalizedFloatTranslator::valueText(const State& state, const NormalizedFloatData& data) const
{
    const float v = data.value;
    const float u = unnormalize(state, v);
    const QByteArray format = TranslatorText::fieldBytes(data.format, NormalizedFloatData::kFormatSize);
    // Numbers close to zero print as 0 when the range reaches below zero, so
    // that a negative zero never shows.
    const auto snapZero = [&data](double x) {
        if (data.minimum < 0.0f) {
            const double e = data.maximum - data.minimum > 2.0f ? 0.0095 : 0.00095;
            if (x > -e && x < e)
                return 0.0;
        }
        return x;
    };
    const auto withFormat = [&](double x) { return TranslatorText::formatNumber(format, snapZero(x), kDefaultFormat); };

    QString text;
    switch (data.normalizeAlgo) {
    case kBalance:
        text = v <= 0.5f ? TranslatorText::formatNumber("%.0f:100", snapZero(v * 100.0 + 50.0), kDefaultFormat)
                         : TranslatorText::formatNumber("100:%.0f", snapZero(150.0 - v * 100.0), kDefaultFormat);
        break;
    case kSignedSquare:
        text = u < 999.5f ? TranslatorText::formatNumber("%.0f ms", snapZero(u), kDefaultFormat)
                          : TranslatorText::formatNumber("%.2f s", snapZero(u * 0.001), kDefaultFormat);
        break;
    case kLogarithmic:
        if (!format.isEmpty()) {
            text = withFormat(u);
        } else {
            // Automatic unit scaling; bounded so that 0, negatives and
            // infinities cannot keep it going.
            double x = u;
            for (int i = 0; i < 4 && x > 0.0 && x < 0.9995; ++i)
                x *= 1000.0;
            for (int i = 0; i < 4 && x > 999.5; ++i)
                x *= 0.001;
            const char* automatic = x < 9.995 ? "%.2f" : (x < 99.95 ? "%.1f" : "%.0f");
            text = TranslatorText::formatNumber(automatic, snapZero(x), kDefaultFormat);
        }
        break;
    case kGainTaper:
    case kMixerFader:
        text = withFormat(20.0 * std::log10(std::max(std::pow(10.0, data.minimum / 20.0), static_cast<double>(u))));
        break;
    case kDecibelBelowMaximum:
        text = v < 0.0001f ? QStringLiteral("-inf") : withFormat(u);
        break;
    default:
        text = withFormat(u);
        break;
    }
    const QString point = QLocale::system().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

// --- writers ---------------------------------------------------------------------

bool NormalizedFloatTranslator::readAcceptedGrid(State& state, float& grid) const
{
    state = propertyState();
    CurveFields curve;
    if (stateTypeAccepted(state) && curve.read(state)) {
        grid = curve.grid;
        return true;
    }
    logTranslatorWrongType(kKind);
    return false;
}

void NormalizedFloatTranslator::setValue(float value, unsigned int takeOverType, unsigned int changeType)
{
    State state;
    float grid = 0.0f;
    if (!readAcceptedGrid(state, grid) || !checkFinite(value))
        return;
    sendValue(positionOnGrid(state, grid, value), changeType, takeOverType, 0.0);
}

State NormalizedFloatTranslator::stateWithValue(const State& current, float value) const
{
    return stateWithPosition(current, value, &NormalizedFloatTranslator::positionOnGrid);
}

State NormalizedFloatTranslator::stateWithPosition(const State& current, float value, PositionOf position) const
{
    NormalizedFloatData data;
    if (!stateTypeAccepted(current) || !NormalizedFloatData::read(current, data) || !std::isfinite(value))
        return State();
    return withValueChange(current, data, (this->*position)(current, data.grid, value), 0, 0, 0.0);
}

float NormalizedFloatTranslator::positionOnGrid(const State& state, float grid, float value) const
{
    const float position = clampPosition(value);
    return grid > 0.0f ? normalize(state, unnormalize(state, position)) : position;
}

void NormalizedFloatTranslator::setValueAndGrid(
    float value, float grid, unsigned int takeOverType, unsigned int changeType)
{
    State state;
    NormalizedFloatData data;
    if (!readAccepted(state, data) || !checkFinite(value) || !checkFinite(grid))
        return;
    State regridded = state.deepCopy();
    put(regridded.mutableData(), NormalizedFloatData::kGridOffset, grid);
    sendValue(positionOnGrid(regridded, grid, value), changeType, takeOverType, 0.0);
    setGrid(grid);
}

void NormalizedFloatTranslator::setUnnormalized(float value)
{
    setUnnormalized(value, 0);
}

void NormalizedFloatTranslator::setUnnormalized(float value, int changeType)
{
    State state;
    float grid = 0.0f;
    if (!readAcceptedGrid(state, grid) || !checkFinite(value))
        return;
    const float position = unnormalizedPosition(state, grid, value);
    sendStateModify(StatePayload::pack(kModifyValue, static_cast<std::uint32_t>(changeType), 0u, position, 0.0));
}

State NormalizedFloatTranslator::stateWithUnnormalized(const State& current, float value) const
{
    return stateWithPosition(current, value, &NormalizedFloatTranslator::unnormalizedPosition);
}

float NormalizedFloatTranslator::unnormalizedPosition(const State& state, float grid, float value) const
{
    return normalize(state, roundToGrid(value, grid));
}

void NormalizedFloatTranslator::setString(const QString& text)
{
    const QLocale locale = QLocale::system();
    const QString point = locale.decimalPoint();
    QString normalized = text.trimmed();
    normalized.replace(QLatin1Char(','), point);
    normalized.replace(QLatin1Char('.'), point);
    bool ok = false;
    const double number = locale.toDouble(normalized, &ok);
    if (!ok || !std::isfinite(static_cast<float>(number))) {
        emit stringChanged();
        return;
    }
    setUnnormalized(static_cast<float>(number));
}

void NormalizedFloatTranslator::setValueToDefault()
{
    State state;
    NormalizedFloatData data;
    if (!readAccepted(state, data))
        return;
    sendValue(data.defaultValue, 3, 0, 0.0);
}

// Steps computed from the current value are sent over that value only, so
// concurrent steps all arrive.
void NormalizedFloatTranslator::incValue(
    float diff, float limit, float lowLimit, bool roundRobin, bool unNormalized, double timestamp)
{
    modifyFromCurrent([&] { stepUp(diff, limit, lowLimit, roundRobin, unNormalized, timestamp); });
}

void NormalizedFloatTranslator::decValue(
    float diff, float limit, float highLimit, bool roundRobin, bool unNormalized, double timestamp)
{
    modifyFromCurrent([&] { stepDown(diff, limit, highLimit, roundRobin, unNormalized, timestamp); });
}

void NormalizedFloatTranslator::stepUp(float diff, float limit, float, bool, bool unNormalized, double timestamp)
{
    State state;
    NormalizedFloatData data;
    if (!readAccepted(state, data) || !checkFinite(diff) || !checkFinite(limit))
        return;
    if (data.normalizeAlgo == kLinear) {
        float u = unnormalize(state, data.value);
        u += unNormalized ? diff : diff * (data.maximum - data.minimum);
        u = roundToGrid(u, data.grid);
        float p = normalize(state, u);
        if (limit < p)
            p = limit;
        sendValue(p, 1, 0, timestamp);
        return;
    }
    float p = data.value + diff;
    if (!(limit > p))
        p = limit;
    sendValue(clampPosition(p), 1, 0, 0.0);
}

void NormalizedFloatTranslator::stepDown(float diff, float limit, float, bool, bool unNormalized, double timestamp)
{
    State state;
    NormalizedFloatData data;
    if (!readAccepted(state, data) || !checkFinite(diff) || !checkFinite(limit))
        return;
    if (data.normalizeAlgo == kLinear) {
        float u = unnormalize(state, data.value);
        u -= unNormalized ? diff : diff * (data.maximum - data.minimum);
        u = roundToGrid(u, data.grid);
        float p = normalize(state, u);
        if (limit > p)
            p = limit;
        sendValue(p, 2, 0, timestamp);
        return;
    }
    float p = data.value - diff;
    if (!(limit < p))
        p = limit;
    sendValue(clampPosition(p), 2, 0, 0.0);
}

void NormalizedFloatTranslator::setDefaultValue(float value)
{
    if (checkFinite(value))
        sendStateModify(StatePayload::pack(kModifyDefaultValue, clampPosition(value)));
}

void NormalizedFloatTranslator::storeState()
{
    State state;
    NormalizedFloatData data;
    if (readAccepted(state, data))
        sendStateModify(StatePayload::pack(kModifyStoredValue, data.value));
}

void NormalizedFloatTranslator::restoreState()
{
    sendStateModify(State(kModifyRestore, 0));
}

void NormalizedFloatTranslator::setFlashing(bool flashing)
{
    sendStateModify(StatePayload::pack(kModifyFlashing, static_cast<std::uint8_t>(flashing ? 1 : 0)));
}

void NormalizedFloatTranslator::setEditable(bool editable)
{
    sendStateModify(StatePayload::pack(kModifyEditable, static_cast<std::uint8_t>(editable ? 1 : 0)));
}

void NormalizedFloatTranslator::setShowSoft(bool showSoft)
{
    sendStateModify(StatePayload::pack(kModifyShowSoft, static_cast<std::uint8_t>(showSoft ? 1 : 0)));
}

void NormalizedFloatTranslator::setMinimum(float minimum)
{
    State state;
    NormalizedFloatData data;
    if (readAccepted(state, data) && checkFinite(minimum))
        sendStateModify(StatePayload::pack(kModifyRange, minimum, data.maximum));
}

void NormalizedFloatTranslator::setMaximum(float maximum)
{
    State state;
    NormalizedFloatData data;
    if (readAccepted(state, data) && checkFinite(maximum))
        sendStateModify(StatePayload::pack(kModifyRange, data.minimum, maximum));
}

void NormalizedFloatTranslator::setRange(float minimum, float maximum)
{
    if (checkFinite(minimum) && checkFinite(maximum))
        sendStateModify(StatePayload::pack(kModifyRange, minimum, maximum));
}

void NormalizedFloatTranslator::inc(float delta)
{
    if (checkFinite(delta))
        sendStateModify(StatePayload::pack(kModifyDelta, delta));
}

void NormalizedFloatTranslator::dec(float delta)
{
    if (checkFinite(delta))
        sendStateModify(StatePayload::pack(kModifyDelta, -delta));
}

void NormalizedFloatTranslator::resetSoftTakeOver()
{
    sendStateModify(State(kModifyResetSoftTakeOver, 0));
}

void NormalizedFloatTranslator::loseLock()
{
    sendStateModify(State(kModifyLoseLock, 0));
}

void NormalizedFloatTranslator::resetNonValueRelated()
{
    const State reset(kModifyResetNonValueRelated, 0);
    const State current = propertyState();
    if (!modifyState(current, reset).sameValueAs(current))
        sendStateModify(reset);
}

void NormalizedFloatTranslator::setFormat(const QString& format)
{
    // At most 31 bytes, cut on a character boundary, NUL-padded to 32.
    const QByteArray bytes = TranslatorText::utf8Prefix(format.toUtf8(), NormalizedFloatData::kFormatSize - 1);
    State modification(kModifyFormat, nullptr, NormalizedFloatData::kFormatSize);
    std::memcpy(modification.mutableData(), bytes.constData(), static_cast<size_t>(bytes.size()));
    sendStateModify(modification);
}

void NormalizedFloatTranslator::setSoftValue(float value)
{
    if (checkFinite(value))
        sendStateModify(StatePayload::pack(kModifySoftValue, clampPosition(value)));
}

void NormalizedFloatTranslator::setGrid(float grid)
{
    if (checkFinite(grid))
        sendStateModify(StatePayload::pack(kModifyGrid, grid));
}

// --- translator hooks ------------------------------------------------------------

State NormalizedFloatTranslator::modifyState(const State& current, const State& modification)
{
    NormalizedFloatData data;
    if (modification.type() < kModifyValue || modification.type() > kModifyGrid || !stateTypeAccepted(current)
        || !NormalizedFloatData::read(current, data))
        return current;

    if (modification.type() == kModifyValue)
        return applyValueModification(current, data, modification);

    float number = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    ControllerHeader& header = data.header;
    // What the new block gets besides `data`, for the changes that need the curve.
    State updated = current.deepCopy();
    switch (modification.type()) {
    case kModifyDefaultValue:
        if (!StatePayload::unpack(modification, number) || !std::isfinite(number))
            return current;
        data.defaultValue = number;
        header.lastChangeType = 3;
        header.lastTakeOverType = 0;
        break;
    case kModifyStoredValue:
        if (!StatePayload::unpack(modification, number) || !std::isfinite(number))
            return current;
        data.storedValue = number;
        header.lastChangeType = 5;
        break;
    case kModifyRestore:
        data.value = data.storedValue;
        header.lastChangeType = 0;
        header.lastTakeOverType = 0;
        break;
    case kModifyFlashing:
        if (!header.applyFlashing(modification))
            return current;
        break;
    case kModifyEditable:
        if (!header.applyEditable(modification))
            return current;
        break;
    case kModifyShowSoft:
        if (!header.applyShowSoft(modification))
            return current;
        break;
    case kModifyRange: {
        if (!StatePayload::unpack(modification, minimum, maximum) || !std::isfinite(minimum) || !std::isfinite(maximum))
            return current;
        // The user value stays where it was.
        const float user = unnormalize(current, data.value);
        data.minimum = minimum;
        data.maximum = maximum;
        data.write(updated.mutableData());
        data.value = normalize(updated, user);
        header.lastChangeType = 0;
        header.lastTakeOverType = 0;
        break;
    }
    case kModifyDelta:
        if (!StatePayload::unpack(modification, number) || !std::isfinite(number))
            return current;
        data.value = clampPosition(data.value + number);
        header.lastChangeType = number > 0.0f ? 1 : 2;
        header.lastTakeOverType = 0;
        break;
    case kModifyResetSoftTakeOver:
        header.resetLock(6);
        break;
    case kModifyLoseLock:
        header.locked = 0;
        header.lastChangeType = 6;
        break;
    case kModifyResetNonValueRelated:
        header.resetLock(0);
        break;
    case kModifyFormat:
        if (modification.size() < NormalizedFloatData::kFormatSize)
            return current;
        std::memcpy(data.format, modification.data(), NormalizedFloatData::kFormatSize);
        // The field always ends with a terminator.
        data.format[NormalizedFloatData::kFormatSize - 1] = '\0';
        header.lastChangeType = 0;
        break;
    case kModifySoftValue:
        if (!StatePayload::unpack(modification, number) || !std::isfinite(number))
            return current;
        data.softValue = number;
        header.locked = 0;
        header.lastChangeType = 6;
        break;
    case kModifyGrid: {
        if (!StatePayload::unpack(modification, number) || !std::isfinite(number))
            return current;
        const bool changed = number != data.grid;
        data.grid = number;
        if (changed && number > 0.0f) {
            data.write(updated.mutableData());
            data.value = normalize(updated, unnormalize(updated, data.value));
        }
        break;
    }
    default:
        return current;
    }
    data.write(updated.mutableData());
    return updated;
}

State NormalizedFloatTranslator::applyValueModification(
    const State& current, NormalizedFloatData data, const State& modification) const
{
    ValuePayload payload;
    if (!payload.read(modification) || !std::isfinite(payload.value))
        return current;
    return withValueChange(current, data, payload.value, payload.takeOverType, payload.changeType, payload.timestamp);
}

State NormalizedFloatTranslator::withValueChange(const State& current, NormalizedFloatData data, float n,
    std::uint32_t takeOverType, std::uint32_t changeType, double timestamp) const
{
    const std::int32_t t = static_cast<std::int32_t>(TakeOver::withoutForceBit(takeOverType));
    const bool forced = TakeOver::isForced(takeOverType);
    const float v = data.value;
    const float s = data.softValue;
    ControllerHeader& header = data.header;

    if (t == 0) {
        data.value = n;
        if (header.lastTakeOverType >= 2)
            header.locked = 0;
        else if (header.locked)
            data.softValue = n;
    } else if (t == 1) {
        data.value = n;
        header.locked = 1;
        header.showSoft = 1;
        data.softValue = n;
    } else if (t < 0) {
        if (header.locked)
            data.softValue = n;
    } else if (forced) {
        data.value = n;
        header.locked = 1;
        header.showSoft = 1;
        data.softValue = n;
    } else if (t != header.lastTakeOverType) {
        // Another control takes over: picked up at once only when it is close.
        if (std::fabs(n - v) < 0.05f) {
            data.value = n;
            header.locked = 1;
            header.showSoft = 0;
        } else {
            header.locked = 0;
            header.showSoft = 1;
        }
        data.softValue = n;
    } else if (header.locked) {
        data.value = n;
        header.showSoft = 1;
        data.softValue = n;
    } else {
        // The control picks the value up once it has passed over it.
        if (v >= std::min(s, n) && v <= std::max(s, n)) {
            data.value = n;
            header.locked = 1;
        } else {
            header.showSoft = 1;
        }
        data.softValue = n;
    }
    if (changeType != kKeepChangeType)
        header.lastChangeType = static_cast<std::int32_t>(changeType);
    header.lastTakeOverType = t;
    data.timestamp = timestamp;

    State updated = current.deepCopy();
    data.write(updated.mutableData());
    return updated;
}

bool NormalizedFloatTranslator::merge(const State& incoming, State& result)
{
    ValuePayload a;
    ValuePayload b;
    return incoming.type() == kModifyValue && result.type() == kModifyValue && a.read(incoming) && b.read(result)
        && a.changeType == b.changeType && a.takeOverType == b.takeOverType;
}

void NormalizedFloatTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&NormalizedFloatTranslator::valueChanged, &NormalizedFloatTranslator::stringChanged,
        &NormalizedFloatTranslator::softValueChanged, &NormalizedFloatTranslator::flashChanged,
        &NormalizedFloatTranslator::editableChanged, &NormalizedFloatTranslator::showSoftChanged,
        &NormalizedFloatTranslator::minimumChanged, &NormalizedFloatTranslator::maximumChanged,
        &NormalizedFloatTranslator::defaultValueChanged, &NormalizedFloatTranslator::formatChanged,
        &NormalizedFloatTranslator::gridChanged>(*this);
    Translator::onStateChanged();
}

void NormalizedFloatTranslator::toJson(QJsonObject& json, State state)
{
    NormalizedFloatData data;
    if (!stateTypeAccepted(state) || !NormalizedFloatData::read(state, data))
        return;
    json.insert(QStringLiteral("value"), static_cast<double>(unnormalize(state, data.value)));
}

void NormalizedFloatTranslator::fromJson(QJsonObject json)
{
    const double x = json.value(QStringLiteral("value")).toDouble();
    if (std::fabs(x - static_cast<double>(unnormalized())) >= 1.1920929e-7)
        setUnnormalized(static_cast<float>(x));
}
