#pragma once
// Texts compared as one standard string, so a failure prints them readably.

#include <QString>
#include <QStringList>

#include <string>

inline std::string lines(const QStringList& texts)
{
    return texts.join(QLatin1Char('\n')).toStdString();
}
