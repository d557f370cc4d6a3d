#include "rootcommand.h"

#include "enginehost.h"

#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "soundengine/framework/soundenginelogging.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cstdio>

namespace enginetool
{

namespace
{

int bad(const char* text)
{
    std::fprintf(stderr, "enginetool root: %s\n", text);
    return 2;
}

QJsonObject propertiesUnder(StateMap* map, const QString& prefix)
{
    QJsonObject out;
    for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder()) {
        const QString path = QString::fromStdString(property->path());
        if (!path.startsWith(prefix) || path.endsWith(QLatin1String("/children")))
            continue;
        const ulvo::refptr<Translator> translator = property->translator();
        if (translator)
            out[path] = translator->string();
    }
    return out;
}

} // namespace

int runRoot(const QStringList& args)
{
    QString userData;
    QString config = QStringLiteral("desktop");
    bool json = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--user-data") && i + 1 < args.size()) {
            userData = args[++i];
        } else if (a == QLatin1String("--config") && i + 1 < args.size()) {
            config = args[++i];
        } else {
            return bad("unknown option or missing value");
        }
    }
    if (userData.isEmpty() || !QDir(userData).exists())
        return bad("--user-data wants an existing folder");

    const EngineHost host(config, userData);
    StateMap* const map = host.map.get();

    // The engine's messages are at info level.
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.engine.info=true"));
    QJsonArray lines;
    VantorTimer timer(map);
    ulvo::refptr<VantorEngine> engine;
    {
        const testsupport::LogCapture capture;
        engine = host.makeEngine(&timer);
        for (const testsupport::LogCapture::Entry& entry : capture.entries()) {
            if (entry.category == QLatin1String(log_vantor_engine().categoryName()))
                lines.append(entry.text);
        }
    }

    const QJsonObject result { { "log", lines }, { "properties", propertiesUnder(map, "/Engine/") },
        { "constants", propertiesUnder(map, "/Constants/") }, { "stateFileDropped", engine->wasStateFileDropped() } };
    engine->prepareExit();
    if (json) {
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputs("\n", stdout);
    } else {
        for (const QJsonValue& line : lines)
            std::printf("%s\n", line.toString().toUtf8().constData());
    }
    return 0;
}

} // namespace enginetool
