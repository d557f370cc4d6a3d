#include "performancescript.h"

#include <algorithm>
#include <cmath>

namespace enginetool
{

namespace
{

constexpr double kMaxEventSeconds = 60.0;

bool finite(const QString& text, double& out)
{
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out);
}

bool seconds(const QString& text, double& out)
{
    return finite(text, out) && out >= 0.0 && out <= kMaxEventSeconds;
}

// One of two words: `out` is whether it was the first.
bool choice(const QString& text, const char* first, const char* second, bool& out)
{
    out = text == QLatin1String(first);
    return out || text == QLatin1String(second);
}

} // namespace

bool isDeckPerformanceEvent(const QString& name)
{
    return std::any_of(std::begin(kDeckPerformanceEvents), std::end(kDeckPerformanceEvents),
        [&](const ScriptEventKind& kind) { return name == QLatin1String(kind.name); });
}

QString deckPerformanceEventList()
{
    QStringList parts;
    for (const ScriptEventKind& k : kDeckPerformanceEvents)
        parts << QLatin1String(k.name) + QLatin1Char(' ') + QLatin1String(k.argument);
    return parts.join(QStringLiteral(", "));
}

bool parseDeckPerformanceArguments(const QString& name, const QStringList& arguments, ScriptAction& a)
{
    const int n = static_cast<int>(arguments.size());
    if (n < 1)
        return false;
    const QString& first = arguments[0];
    if (name == QLatin1String("slip"))
        return n == 1 && choice(first, "on", "off", a.flag);
    if (name == QLatin1String("rampdown"))
        return n == 1 && seconds(first, a.value);
    if (name == QLatin1String("scratch"))
        return n == 1 && choice(first, "start", "stop", a.flag);
    if (name == QLatin1String("angle"))
        return n == 2 && finite(first, a.value) && seconds(arguments[1], a.second);
    if (name == QLatin1String("slicer")) {
        a.fixed = n == 2;
        return (n == 1 || (n == 2 && arguments[1] == QLatin1String("fixed"))) && choice(first, "on", "off", a.flag)
            && (a.flag || !a.fixed);
    }
    if (name == QLatin1String("slice")) {
        if (n != 1)
            return false;
        a.release = first == QLatin1String("release");
        if (a.release)
            return true;
        bool ok = false;
        const int pad = first.toInt(&ok);
        a.value = pad;
        return ok && pad >= 0 && pad <= 7;
    }
    return false;
}

} // namespace enginetool
