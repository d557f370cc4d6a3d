#pragma once
// Platform and Qt helpers: one-line wrappers. The QML import path helpers live
// in the GUI-side area (ulvo/qmlutils.h), network address comparison in the
// network area (network/addressutils.h).

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace ulvoUtils
{

namespace qt
{

void checkThread(const QString& context);

} // namespace qt

namespace string
{
std::vector<std::string> stringListToVectorOfStdStrings(const QStringList& list);
} // namespace string

namespace thread
{
void msleep(unsigned long milliseconds);
} // namespace thread

} // namespace ulvoUtils
