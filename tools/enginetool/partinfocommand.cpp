// enginetool partinfo --list [--json]: every row of the part registry (name,
// whether its class is registered, category).
// enginetool partinfo TYPE [--json]: a part of TYPE made through the
// registry with the stream of a 44.1 kHz, 512-frame host, and its parameters
// (index, name, kind, default, display text).
// enginetool partinfo TYPE --values NAME=V[,V...] [--values ...] [--json]:
// besides, the display texts of the given values of those parameters.
#include "partinfocommand.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/qkparametertype.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace enginetool
{
namespace
{

void print(const QJsonObject& object, bool json)
{
    if (json) {
        std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        return;
    }
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
}

int list(bool json)
{
    QJsonArray rows;
    for (const ZqPartFactory::Row& row : ZqPartFactory::builtIn().rows()) {
        rows.append(QJsonObject { { QStringLiteral("name"), QString::fromStdString(row.name) },
            { QStringLiteral("creator"), static_cast<bool>(row.creator) },
            { QStringLiteral("category"), row.category } });
    }
    print(QJsonObject { { QStringLiteral("parts"), rows } }, json);
    return 0;
}

// "NAME=V[,V...]": the texts the parameter's type gives those values; false with a message.
bool valueTexts(qkDSP& part, const QString& spec, QJsonArray& out)
{
    const int equals = spec.indexOf(QLatin1Char('='));
    const QByteArray name = spec.left(std::max(equals, 0)).toUtf8();
    const long index = equals > 0 ? part.getParameterIndex(name.constData(), 0) : -1;
    const qkParameterInfo* info = index >= 0 ? part.getParameterInfo(index) : nullptr;
    if (!info || !info->type) {
        std::fprintf(stderr, "enginetool partinfo: no parameter in \"%s\"\n", spec.toUtf8().constData());
        return false;
    }
    for (const QString& text : spec.mid(equals + 1).split(QLatin1Char(','))) {
        bool ok = false;
        const float value = text.toFloat(&ok);
        if (!ok || !std::isfinite(value)) {
            std::fprintf(stderr, "enginetool partinfo: bad value \"%s\"\n", text.toUtf8().constData());
            return false;
        }
        char shown[kParameterTextSize] = {};
        info->type->value2string(shown, value);
        out.append(QJsonObject { { QStringLiteral("name"), QString::fromUtf8(name) },
            { QStringLiteral("index"), static_cast<int>(index) },
            { QStringLiteral("value"), static_cast<double>(value) },
            { QStringLiteral("text"), QString::fromUtf8(shown) } });
    }
    return true;
}

int describe(const QString& type, const QStringList& valueSpecs, bool json)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(512);
    ZqPartChain chain;
    const QByteArray name = type.toUtf8();
    ZqPartFactory::builtIn().create(&chain, name.constData(), nullptr, &stream);
    if (!chain.part) {
        std::fprintf(
            stderr, "enginetool partinfo: no part of type \"%s\" (see the factory's warning)\n", name.constData());
        return 1;
    }
    qkDSP& part = *chain.part;
    QJsonArray entries;
    const long total = part.getNumParameters(true);
    for (long i = 0; i < total; ++i) {
        const qkParameterInfo* info = part.getParameterInfo(i);
        if (!info)
            continue;
        char text[kParameterTextSize] = {};
        if (info->type)
            info->type->value2string(text, part.getParameter(i));
        entries.append(QJsonObject { { QStringLiteral("index"), static_cast<int>(i) },
            { QStringLiteral("name"), QString::fromUtf8(info->name) }, { QStringLiteral("kind"), info->kind },
            { QStringLiteral("default"), static_cast<double>(info->defaultValue) },
            { QStringLiteral("text"), QString::fromUtf8(text) } });
    }
    QJsonObject answer { { QStringLiteral("type"), type }, { QStringLiteral("category"), chain.category },
        { QStringLiteral("public"), static_cast<int>(part.getNumParameters(false)) },
        { QStringLiteral("total"), static_cast<int>(total) }, { QStringLiteral("entries"), entries } };
    if (!valueSpecs.isEmpty()) {
        QJsonArray values;
        for (const QString& spec : valueSpecs) {
            if (!valueTexts(part, spec, values))
                return 2;
        }
        answer.insert(QStringLiteral("values"), values);
    }
    print(answer, json);
    return 0;
}

} // namespace

int runPartinfo(const QStringList& args)
{
    // Standard output holds only the answer; the engine's warnings go to standard error.
    ZqLOGDestination([](const char* text) { std::fprintf(stderr, "[Zq] %s\n", text); });
    const bool json = args.contains(QStringLiteral("--json"));
    QStringList rest = args;
    rest.removeAll(QStringLiteral("--json"));
    if (rest == QStringList { QStringLiteral("--list") })
        return list(json);
    QStringList valueSpecs;
    for (int i = 1; i + 1 < rest.size(); i += 2) {
        if (rest[i] != QLatin1String("--values"))
            break;
        valueSpecs.append(rest[i + 1]);
    }
    if (!rest.isEmpty() && !rest.first().startsWith(QLatin1String("--")) && rest.size() == 1 + 2 * valueSpecs.size())
        return describe(rest.first(), valueSpecs, json);
    std::fputs("usage: enginetool partinfo --list [--json] | enginetool partinfo TYPE [--values NAME=V[,V...]...] "
               "[--json]\n",
        stderr);
    return 2;
}

} // namespace enginetool
