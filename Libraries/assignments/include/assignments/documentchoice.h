#pragma once
// Which copy of a device's mapping document to load: the user's copy and
// the preset folders' copies, newest modification time winning (on equal
// times the earlier candidate), else the program's default resource.

#include "devices/ulvoidentifieddevice.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace ulvoAssignments
{
namespace Midi
{

// The identification's "AssignmentFileName" of the device's MIDI class when
// present (even empty), else the device's name.
QString assignmentNamePrefix(const ulvoIdentifiedDevice& device);
// "<prefix>_Assignments.qml" / "<prefix>_Device.qml", spaces turned to "_".
QString assignmentsDocumentName(const QString& prefix);
QString deviceDocumentName(const QString& prefix);

// An empty user folder (or useUserFolder false) skips the user step: a
// mapping is never picked up from the working directory.
QUrl findPathTo(const QString& fileName, const QString& defaultName, const QString& userFolder,
    const QStringList& presetFolders, bool useUserFolder);

} // namespace Midi
} // namespace ulvoAssignments
