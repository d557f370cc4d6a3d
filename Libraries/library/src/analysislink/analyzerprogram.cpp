#include "library/analysislink/analyzerprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVariant>

namespace analyzerprogram
{

QString name()
{
    const QString configured = QCoreApplication::instance() ? qApp->property("OfflineAnalyzer").toString() : QString();
    return configured.isEmpty() ? QStringLiteral("OfflineAnalyzer") : configured;
}

QStringList candidates(const QString& name)
{
    return {
        QCoreApplication::applicationDirPath() + QDir::separator() + name,
        QStringLiteral(ULVO_ANALYZER_BUILD_DIR "/") + name,
        QStringLiteral(ULVO_ANALYZER_INSTALL_DIR "/") + name,
    };
}

QString find(const QString& name)
{
    for (const QString& candidate : candidates(name)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

} // namespace analyzerprogram
