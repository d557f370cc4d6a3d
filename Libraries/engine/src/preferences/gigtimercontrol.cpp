#include "engine/preferences/gigtimercontrol.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDateTime>
#include <QStringList>
#include <QTimer>

#include <cstdlib>

namespace
{

constexpr std::int64_t kHourMs = 3600000;
constexpr std::int64_t kMinuteMs = 60000;

State trigger()
{
    return ActionTriggerTranslator::createInitialState(false, false, "Idle", "Triggered");
}

State flag()
{
    return TwoStateTranslator::createInitialState(false, false, "No", "Yes", false);
}

QString twoDigits(std::int64_t value)
{
    return QStringLiteral("%1").arg(static_cast<qlonglong>(std::llabs(value)), 2, 10, QLatin1Char('0'));
}

} // namespace

GigTimerControl::GigTimerControl(ulvo::INode* parent, StateMap* map, Clock clock)
    : QObject(nullptr)
    , QPropertyObserver(true)
    , RefcountedStateNode(parent, kNodeId, map, false)
    , m_clock(std::move(clock))
    , m_updateTimer(new QTimer)
{
    m_startTimer = registerProperty("StartTimer", trigger(), Force);
    m_endTimer = registerProperty("EndTimer", trigger(), Force);
    m_resetTimer = registerProperty("ResetTimer", trigger(), Force);
    m_timeValue = registerProperty("TimeValue", StringTranslator::createInitialState("00:00:00", false), Force);
    m_isEditing = registerProperty("IsEditing", flag(), Force);
    m_isCounting = registerProperty("IsCounting", flag(), Force);
    m_isFlashing = registerProperty("IsFlashing", flag(), Force);
    for (const ulvo::refptr<Property>& observed : { m_startTimer, m_endTimer, m_resetTimer, m_timeValue }) {
        if (observed)
            observed->addObserver(forwarder());
    }
    connect(m_updateTimer.get(), &QTimer::timeout, this, &GigTimerControl::timeUpdate);
}

GigTimerControl::~GigTimerControl()
{
    for (const ulvo::refptr<Property>& observed : { m_startTimer, m_endTimer, m_resetTimer, m_timeValue }) {
        if (observed)
            observed->removeObserver(forwarder());
    }
}

QString GigTimerControl::timeText(std::int64_t hours, std::int64_t minutes, std::int64_t seconds)
{
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

bool GigTimerControl::parse(const QString& text, Parts& parts)
{
    // Only the first two parts are read; the rest of the text is not looked at.
    const QStringList split = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (split.size() < 2)
        return false;
    bool ok = false;
    const int hours = split.at(0).trimmed().toInt(&ok, 10);
    parts.hoursValid = ok;
    parts.hours = ok ? hours : 0;
    const int minutes = split.at(1).trimmed().toInt(&ok, 10);
    parts.minutesValid = ok;
    parts.minutes = ok ? minutes : 0;
    return true;
}

std::int64_t GigTimerControl::nowMs() const
{
    return m_clock.nowMs ? m_clock.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

bool GigTimerControl::isOn(const ulvo::refptr<Property>& property) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    return twoState && twoState->state();
}

void GigTimerControl::setSwitch(const ulvo::refptr<Property>& property, bool on)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get()); twoState && twoState->state() != on)
        twoState->toggle(on);
}

QString GigTimerControl::timeValue() const
{
    return m_timeValue ? StringTranslator::stringFromState(m_timeValue->state()) : QString();
}

void GigTimerControl::setTimeValue(const QString& text)
{
    const ulvo::refptr<Translator> translator = m_timeValue ? m_timeValue->translator() : ulvo::refptr<Translator>();
    if (auto* string = qobject_cast<StringTranslator*>(translator.get()))
        string->setString(text);
}

void GigTimerControl::stateChangedSlot(ulvo::refptr<Property> property)
{
    if (!property)
        return;
    if (property == m_startTimer)
        onStartTimer();
    else if (property == m_endTimer)
        onEndTimer();
    else if (property == m_resetTimer)
        onResetTimer();
    else if (property == m_timeValue)
        onTimeValue();
}

void GigTimerControl::startCounting()
{
    m_updateTimer->start(kUpdateIntervalMs);
    setSwitch(m_isCounting, true);
}

void GigTimerControl::onStartTimer()
{
    if (!isOn(m_startTimer))
        return;
    setSwitch(m_isCounting, false);
    setSwitch(m_isFlashing, false);
    m_startMs = nowMs();
    Parts parts;
    if (parse(timeValue(), parts) && (parts.hoursValid || parts.minutesValid)
        && (parts.hours > 0 || parts.minutes > 0)) {
        m_targetMs = m_startMs + parts.hours * kHourMs + parts.minutes * kMinuteMs;
        startCounting();
    }
    setSwitch(m_startTimer, false);
}

void GigTimerControl::onEndTimer()
{
    if (!isOn(m_endTimer))
        return;
    setSwitch(m_isCounting, false);
    setSwitch(m_isFlashing, false);
    m_startMs = nowMs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_startMs);
    const QLocale locale = m_clock.locale ? m_clock.locale() : QLocale();
    const bool twentyFourHours = locale.dateTimeFormat(QLocale::ShortFormat).contains(QLatin1Char('H'));
    const std::int64_t wrap = twentyFourHours ? 24 : 12;
    const std::int64_t nowHour = now.time().hour();
    const std::int64_t nowMinute = now.time().minute();
    Parts parts;
    if (parse(timeValue(), parts) && (parts.hoursValid || parts.minutesValid)) {
        std::int64_t endHour = parts.hoursValid ? parts.hours : nowHour;
        if (parts.hoursValid && parts.hours == 0 && !twentyFourHours)
            endHour = 24;
        std::int64_t minutes = parts.minutes - nowMinute;
        if (minutes < 0) {
            minutes += 60;
            endHour -= 1;
        }
        std::int64_t hours = endHour - nowHour;
        if (endHour < nowHour || (endHour < 12 && nowHour > 12))
            hours += wrap;
        if (hours < 0)
            hours += 12;
        m_targetMs = m_startMs + hours * kHourMs + minutes * kMinuteMs;
        startCounting();
        timeUpdate();
    }
    setSwitch(m_endTimer, false);
}

void GigTimerControl::onResetTimer()
{
    if (isOn(m_isCounting) && isOn(m_resetTimer)) {
        setSwitch(m_isCounting, false);
        setTimeValue(timeText(0, 0, 0));
        setSwitch(m_isFlashing, false);
        setSwitch(m_resetTimer, false);
    }
    m_updateTimer->stop();
}

void GigTimerControl::onTimeValue()
{
    if (isOn(m_isEditing) || isOn(m_isCounting) || m_updatingTimeValue)
        return;
    const QString text = timeValue();
    Parts parts;
    if (text.isEmpty() || !parse(text, parts))
        return;
    m_updatingTimeValue = true;
    setTimeValue(timeText(parts.hours, parts.minutes, 0));
    m_updatingTimeValue = false;
}

void GigTimerControl::timeUpdate()
{
    m_lastUpdateMs = nowMs();
    if (!isOn(m_isCounting) || isOn(m_isEditing))
        return;
    const std::int64_t remaining = std::llabs(m_lastUpdateMs - m_targetMs);
    if (remaining <= 1000 && !isOn(m_isFlashing))
        setSwitch(m_isFlashing, true);
    const std::int64_t hours = remaining / kHourMs;
    const std::int64_t minutes = (remaining - hours * kHourMs) / kMinuteMs;
    const std::int64_t seconds = (remaining - hours * kHourMs - minutes * kMinuteMs) / 1000;
    setTimeValue(timeText(hours, minutes, seconds));
}
