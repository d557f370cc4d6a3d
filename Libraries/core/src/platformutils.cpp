#include "ulvo/platformutils.h"

#include <QDebug>

#include <chrono>
#include <thread>

namespace ulvoUtils
{

namespace qt
{

void checkThread(const QString&) { }

} // namespace qt

namespace string
{

std::vector<std::string> stringListToVectorOfStdStrings(const QStringList& list)
{
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& text : list)
        strings.push_back(text.toStdString());
    return strings;
}

} // namespace string

namespace thread
{

void msleep(unsigned long milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace thread

} // namespace ulvoUtils
