#include "trackdeckscript.h"

#include <algorithm>
#include <cmath>

namespace enginetool
{

bool isTrackDeckEvent(const QString& name)
{
    return std::any_of(std::begin(kTrackDeckEvents), std::end(kTrackDeckEvents),
        [&](const ScriptEventKind& kind) { return name == QLatin1String(kind.name); });
}

QString trackDeckEventList()
{
    QStringList parts;
    for (const ScriptEventKind& k : kTrackDeckEvents)
        parts << (*k.argument ? QLatin1String(k.name) + QLatin1Char(' ') + QLatin1String(k.argument)
                              : QString(QLatin1String(k.name)));
    return parts.join(QStringLiteral(", "));
}

bool parseTrackDeckArguments(const QString& name, const QStringList& arguments, ScriptAction& a)
{
    const int n = static_cast<int>(arguments.size());
    const QString first = n > 0 ? arguments[0] : QString();
    if (name == QLatin1String("master"))
        return n == 0;
    if (name == QLatin1String("sync")) {
        static const char* const modes[] = { "bar", "beat", "tempo", "off" };
        for (int m = 0; m < 4; ++m) {
            if (n == 1 && first == QLatin1String(modes[m])) {
                a.value = m;
                return true;
            }
        }
        return false;
    }
    if (name == QLatin1String("keylock")) {
        a.flag = first == QLatin1String("on");
        return n == 1 && (a.flag || first == QLatin1String("off"));
    }
    bool ok = false;
    if (name == QLatin1String("pitch")) {
        a.value = first.toDouble(&ok);
        return n == 1 && ok && std::isfinite(a.value) && std::fabs(a.value) <= kMaxPitchSemitones;
    }
    if (name == QLatin1String("stem")) {
        const int stem = first.toInt(&ok);
        if (n != 2 || !ok || stem < 1 || stem > 4)
            return false;
        a.value = stem;
        a.second = arguments[1].toDouble(&ok);
        return ok && a.second >= 0.0 && a.second <= 1.0;
    }
    return false;
}

} // namespace enginetool
