#include "state/translators/externalcontrollertranslator.h"

#include "state/statemap.h"
#include "state/statelogging.h"
#include "state/statepayload.h"
#include "state/translator.h"

#include <cmath>

#include <cstring>

using StatePayload::get;
using StatePayload::put;

bool ControllerHeader::read(const State& state, ControllerHeader& out) noexcept
{
    if (state.size() < kSize || !state.data())
        return false;
    out = fromBytes(state.data());
    return true;
}

ControllerHeader ControllerHeader::fromBytes(const char* data) noexcept
{
    ControllerHeader header;
    header.lastChangeType = get<std::int32_t>(data, kLastChangeTypeOffset);
    header.lastTakeOverType = get<std::int32_t>(data, kLastTakeOverTypeOffset);
    header.flashing = get<std::uint8_t>(data, kFlashingOffset);
    header.editable = get<std::uint8_t>(data, kEditableOffset);
    header.locked = get<std::uint8_t>(data, kLockedOffset);
    header.showSoft = get<std::uint8_t>(data, kShowSoftOffset);
    return header;
}

void ControllerHeader::write(char* data) const noexcept
{
    put(data, kLastChangeTypeOffset, lastChangeType);
    put(data, kLastTakeOverTypeOffset, lastTakeOverType);
    put(data, kFlashingOffset, flashing);
    put(data, kEditableOffset, editable);
    put(data, kLockedOffset, locked);
    put(data, kShowSoftOffset, showSoft);
}

void ControllerHeader::setLastChangeType(char* data, std::int32_t value) noexcept
{
    put(data, kLastChangeTypeOffset, value);
}

void ControllerHeader::setLastTakeOverType(char* data, std::int32_t value) noexcept
{
    put(data, kLastTakeOverTypeOffset, value);
}

void ControllerHeader::setFlashing(char* data, bool value) noexcept
{
    put<std::uint8_t>(data, kFlashingOffset, value ? 1 : 0);
}

void ControllerHeader::setEditable(char* data, bool value) noexcept
{
    put<std::uint8_t>(data, kEditableOffset, value ? 1 : 0);
}

void ControllerHeader::setLocked(char* data, bool value) noexcept
{
    put<std::uint8_t>(data, kLockedOffset, value ? 1 : 0);
}

void ControllerHeader::setShowSoft(char* data, bool value) noexcept
{
    put<std::uint8_t>(data, kShowSoftOffset, value ? 1 : 0);
}

void ControllerHeader::cleanSerialized(char* data, std::int32_t size) noexcept
{
    if (!data || size < kSize)
        return;
    ControllerHeader header = fromBytes(data);
    header.resetLock(0);
    header.write(data);
}

namespace
{

bool applyFlag(
    const State& modification, std::uint8_t& field, std::int32_t& lastChangeType, std::int32_t changeType) noexcept
{
    std::uint8_t flag = 0;
    if (!StatePayload::unpack(modification, flag))
        return false;
    field = flag;
    lastChangeType = changeType;
    return true;
}

} // namespace

bool ControllerHeader::applyFlashing(const State& modification) noexcept
{
    return applyFlag(modification, flashing, lastChangeType, 8);
}

bool ControllerHeader::applyEditable(const State& modification) noexcept
{
    return applyFlag(modification, editable, lastChangeType, 5);
}

bool ControllerHeader::applyShowSoft(const State& modification) noexcept
{
    return applyFlag(modification, showSoft, lastChangeType, 6);
}

void ControllerHeader::resetLock(std::int32_t changeType) noexcept
{
    locked = 1;
    showSoft = 0;
    lastChangeType = changeType;
    lastTakeOverType = 0;
}

void logTranslatorWrongType(const char* kind)
{
    qCDebug(log_ulvo_statemap_translator, "%s: Wrong Type", kind);
}

void logTranslatorInvalidValue(const Translator* translator, double value)
{
    const ulvo::refptr<Property> owner = translator ? translator->property() : ulvo::refptr<Property>();
    const QString path = owner ? QString::fromStdString(owner->path()) : QString();
    qCWarning(log_ulvo_statemap_translator).noquote() << "Invalid value send to:" << path << ", value:" << value;
}

bool acceptFiniteValue(const Translator* translator, double value)
{
    if (std::isfinite(value))
        return true;
    logTranslatorInvalidValue(translator, value);
    return false;
}
