#pragma once
// A file service message as one JSON object, for tools and logs:
//   {"type": "<enumerator>", "objectId": <n>, <the fields of its kind by their member names>}
// Byte arrays are hex text, page sets [[first, last], ...], times ISO 8601
// text with milliseconds ("" for an invalid time), the lock result its name
// ("FAILED", "BUSY", "SUCCESS"). Integers beyond 2^53 are written as decimal
// text, which JSON numbers cannot carry exactly; either form is read.

#include "network/nfs/nfsmessages.h"

#include <QJsonObject>
#include <QString>

namespace ulvoNfsMessages
{

QJsonObject toJson(const Message& message);
// The message the object describes; false with `error` set when a field is
// missing or of the wrong kind, or the type names no kind. Fields of other
// kinds are ignored.
bool fromJson(const QJsonObject& object, Message& message, QString& error);

// The names of the fields a kind carries, in their order on the wire.
QStringList fieldNames(MessageType type);

} // namespace ulvoNfsMessages
