#include "scriptroot/ScriptDialogRules.h"

#include <QFileInfo>

namespace scriptroot
{

QString filterExtension(const QString& filter)
{
    const int dot = filter.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : filter.mid(dot);
}

QString saveDialogFilter(const QString& filter)
{
    if (filter.isEmpty() || filter.contains(QLatin1Char('*')))
        return filter;
    const int dot = filter.lastIndexOf(QLatin1Char('.'));
    return QLatin1Char('*') + (dot < 0 ? filter : filter.mid(dot));
}

QString dialogValue(const QString& result, DialogMode mode, const QString& filter, bool fileNameOnly)
{
    QString value = result;
    if (!mode.directory && mode.save && !filter.isEmpty()) {
        const QString extension = filterExtension(filter);
        if (!extension.isEmpty() && !result.endsWith(extension, Qt::CaseInsensitive))
            value = result + extension;
    }
    if (fileNameOnly)
        value = QFileInfo(value).fileName();
    return value;
}

QString nextDialogFolder(const QString& result, DialogMode mode)
{
    const QFileInfo info(result);
    return mode.directory ? info.absoluteFilePath() : info.absolutePath();
}

} // namespace scriptroot
