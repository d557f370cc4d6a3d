#include "assignments/documentchoice.h"

#include "assignments/logging.h"

#include "devices/ulvoknowndevices.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

QString documentName(const QString& prefix, const char* suffix)
{
    QString name = prefix + QLatin1String(suffix);
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

} // namespace

QString assignmentNamePrefix(const ulvoIdentifiedDevice& device)
{
    const auto midi = device.classes.find(ulvoDeviceDescription::kMidi);
    if (midi != device.classes.end()) {
        const auto name = midi->second.find("AssignmentFileName");
        if (name != midi->second.end())
            return QString::fromStdString(name->second);
    }
    return QString::fromStdString(device.name());
}

QString assignmentsDocumentName(const QString& prefix)
{
    return documentName(prefix, "_Assignments.qml");
}

QString deviceDocumentName(const QString& prefix)
{
    return documentName(prefix, "_Device.qml");
}

QUrl findPathTo(const QString& fileName, const QString& defaultName, const QString& userFolder,
    const QStringList& presetFolders, bool useUserFolder)
{
    QStringList candidates;
    if (useUserFolder && !userFolder.isEmpty()) {
        const QString path = QFileInfo(QDir(userFolder).filePath(fileName)).absoluteFilePath();
        qCDebug(log_ulvo_assignments_deviceadapter).noquote() << "\tUserAssignmentPath:" << path;
        if (QFileInfo(path).isFile())
            candidates.append(path);
    }
    for (const QString& folder : presetFolders) {
        if (folder.isEmpty())
            continue;
        const QString path = QFileInfo(QDir(folder).filePath(fileName)).absoluteFilePath();
        qCDebug(log_ulvo_assignments_deviceadapter).noquote() << "\tPreset path:" << path;
        if (QFileInfo(path).isFile())
            candidates.append(path);
        else
            qCWarning(log_ulvo_assignments_deviceadapter).noquote() << "Could not find file:" << path;
    }
    if (candidates.isEmpty())
        return QUrl(QStringLiteral("qrc:/ulvoAssignments/") + defaultName, QUrl::TolerantMode);
    QString chosen = candidates.front();
    QDateTime newest = QFileInfo(chosen).lastModified();
    for (const QString& candidate : candidates) {
        const QDateTime time = QFileInfo(candidate).lastModified();
        if (time > newest) {
            newest = time;
            chosen = candidate;
        }
    }
    return QUrl::fromLocalFile(chosen);
}

} // namespace Midi
} // namespace ulvoAssignments
