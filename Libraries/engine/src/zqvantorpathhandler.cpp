#include "engine/zqvantorpathhandler.h"

#include "engine/preferences/locationcontrol.h"

#include "state/statemap.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <cstring>

namespace
{

Q_LOGGING_CATEGORY(lcPathHandler, "ulvo.vantor.engine")

const QString kImportedAudio = QStringLiteral("$ImportedAudio");
const QString kSampleMetaData = QStringLiteral("$SampleMetaData");
const QString kRenderedDrumLoops = QStringLiteral("$RenderedDrumLoops");

bool leavesItsFolder(const QString& rest)
{
    const QStringList parts = rest.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return true;
    }
    return false;
}

} // namespace

ZqVantorPathHandler::ZqVantorPathHandler() = default;

ZqVantorPathHandler::~ZqVantorPathHandler() = default;

ZqPathHandler* ZqVantorPathHandler::newZqPathHandler()
{
    return new ZqVantorPathHandler;
}

void ZqVantorPathHandler::setStateMap(StateMap* map)
{
    m_map = map;
}

QString ZqVantorPathHandler::expand(
    const QString& path, const QString& token, const QString& location, bool requireSlash, bool* refused) const
{
    if (refused)
        *refused = false;
    if (!path.startsWith(token + (requireSlash ? QStringLiteral("/") : QString())))
        return {};
    if (leavesItsFolder(path.mid(token.size()))) {
        qCWarning(lcPathHandler) << "A sound-engine path leaving its folder was refused:" << path;
        if (refused)
            *refused = true;
        return {};
    }
    const QDir dir = m_map ? locationDirectory(m_map.get(), location) : QDir(QString());
    if (!m_map || dir.path().isEmpty() || dir.path() == QLatin1String(".")) {
        // Without its folder the token must not be opened as a literal path
        // (relative to wherever the program runs).
        qCWarning(lcPathHandler) << "A sound-engine path names a folder that is not set:" << path;
        if (refused)
            *refused = true;
        return {};
    }
    // Only the leading token is the folder's.
    return dir.absolutePath() + path.mid(token.size());
}

int ZqVantorPathHandler::fixPath(char*, int)
{
    return 0;
}

std::unique_ptr<ZqFile> ZqVantorPathHandler::openRead(const char* path)
{
    if (!path)
        return nullptr;
    const QString given = QString::fromUtf8(path);
    bool refused = false;
    QString expanded = expand(given, kImportedAudio, QStringLiteral("ImportedAudioPath"), true, &refused);
    if (refused)
        return nullptr;
    if (expanded.isNull()) {
        expanded = expand(given, kSampleMetaData, QStringLiteral("SampleMetaDataPath"), true, &refused);
        if (refused)
            return nullptr;
    }
    return ZqFile::open(expanded.isNull() ? path : expanded.toUtf8().constData(), ZqFile::Read);
}

std::unique_ptr<ZqFile> ZqVantorPathHandler::openWrite(const char* path)
{
    if (!path)
        return nullptr;
    bool refused = false;
    const QString expanded
        = expand(QString::fromUtf8(path), kSampleMetaData, QStringLiteral("SampleMetaDataPath"), true, &refused);
    if (refused)
        return nullptr;
    return ZqFile::open(expanded.isNull() ? path : expanded.toUtf8().constData(), ZqFile::Write);
}

char* ZqVantorPathHandler::resolvePath(const char* path)
{
    if (!path)
        return nullptr;
    const QString expanded
        = expand(QString::fromUtf8(path), kRenderedDrumLoops, QStringLiteral("RenderedDrumLoopsPath"), false, nullptr);
    if (expanded.isNull())
        return nullptr;
    const QByteArray utf8 = expanded.toUtf8();
    char* copy = new char[static_cast<size_t>(utf8.size()) + 1];
    std::memcpy(copy, utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
    return copy;
}

std::string ZqVantorPathHandler::resolve(const char* path)
{
    const std::unique_ptr<char[]> resolved(resolvePath(path));
    return resolved ? std::string(resolved.get()) : std::string();
}
