#pragma once
// A list an import passes over because the library's list rules refuse it
// where the other program has it: only playlist folders hold lists, so a list
// inside a folder that took the place of a plain playlist of its name (the
// two beside each other) has no place. That one is passed over with the
// reason and counted; every other list is built.

#include "librarian/errorcode.h"

#include <QString>

namespace foreign
{

// Why the list rules refuse a list (`code` from making it), empty where
// `code` is no such refusal.
inline QString refusedListReason(librarian::EErrorCode code)
{
    if (code == librarian::ListParentNotAFolder)
        return QStringLiteral("a playlist of its folder's name holds no lists");
    return {};
}

// The warning for such a list: `what` names the list's kind ("iTunes
// playlist"), `name` its name (cut to a readable length).
inline QString passingOverRefusedList(const QString& what, const QString& name, const QString& reason)
{
    return QStringLiteral("Passing over the %1 \"%2\": %3").arg(what, name.left(256), reason);
}

} // namespace foreign
