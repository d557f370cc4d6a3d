#include "libjobs/adding/paddecksutils.h"

#include <QQmlContext>

namespace PadDecksUtils
{

namespace
{
const char* const kJsonDrumDeckSet = ".jdrumset";
const char* const kDrumDeckSet = ".drumset";
const char* const kJsonClipDeckSet = ".jclipset";
const char* const kClipDeckSet = ".clipset";
} // namespace

QStringList fileExtensions()
{
    return { QLatin1String(kJsonDrumDeckSet), QLatin1String(kDrumDeckSet), QLatin1String(kJsonClipDeckSet),
        QLatin1String(kClipDeckSet) };
}

QStringList stateFileExtensions()
{
    return { QLatin1String(kJsonDrumDeckSet), QLatin1String(kJsonClipDeckSet) };
}

void registerFileExtensions(QQmlContext* context)
{
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("FileExtensionJsonDrumDeckSet"), QLatin1String(kJsonDrumDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionDrumDeckSet"), QLatin1String(kDrumDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionJsonClipDeckSet"), QLatin1String(kJsonClipDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionClipDeckSet"), QLatin1String(kClipDeckSet));
}

bool importStateAndAudio(const QString&, const QString&, const QString&, const QString&, QString&, QString&, bool)
{
    return false;
}

} // namespace PadDecksUtils
