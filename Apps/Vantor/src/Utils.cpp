#include "Utils.h"

#include "state/statemap.h"

#include <QCoreApplication>
#include <QDir>

namespace
{

bool isVowel(QChar c)
{
    switch (c.toLower().unicode()) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
        return true;
    default:
        return false;
    }
}

// Every space followed by a character becomes that character in upper case.
QString joinWordsInCamelCase(const QString& text)
{
    QString joined;
    joined.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(' ') && i + 1 < text.size()) {
            joined += text.at(i + 1).toUpper();
            ++i;
        } else {
            joined += text.at(i);
        }
    }
    return joined;
}

} // namespace

QString Utils::getDir(const QString& name)
{
    const QDir applicationDir(QCoreApplication::applicationDirPath());
    if (applicationDir.exists(name))
        return QDir(applicationDir.absoluteFilePath(name)).absolutePath();
    // An installed program: <prefix>/bin/Solvane and <prefix>/share/solvane/<name>.
    return QDir::cleanPath(applicationDir.absoluteFilePath(QStringLiteral("../share/solvane/") + name));
}

QString Utils::abbreviateMore(const QString& text, int& level)
{
    QString result = text;
    if (level < 1) {
        result = text.simplified();
        level = 1;
        if (result != text)
            return result;
    }
    if (level <= 1) {
        result = joinWordsInCamelCase(result);
        level = 2;
        if (result != text)
            return result;
    }
    if (level < 3) {
        for (int i = result.size() - 1; i >= 0; --i) {
            if (isVowel(result.at(i)))
                return result.remove(i, 1);
        }
        level = 3;
    }
    if (level < 4 && !result.isEmpty())
        return result.remove(result.size() / 2, 1);
    return text;
}

bool Utils::cloneState(StateMap* map, const std::string& fromPath, const std::string& toPath)
{
    return map && map->cloneState(fromPath, toPath);
}

StateMap* meterStateMap()
{
    return nullptr;
}
