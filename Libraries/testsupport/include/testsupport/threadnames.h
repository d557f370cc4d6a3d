#pragma once
// The names this process's threads go by (/proc/self/task/*/comm), for
// tests that check which threads a part starts and ends. A thread takes its
// name a moment after it starts, and a joined one can stay listed a moment.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport
{

inline std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names.push_back(comm.readAll().trimmed().toStdString());
    }
    return names;
}

inline int threadsNamed(const std::string& name)
{
    const std::vector<std::string> names = threadNames();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

} // namespace testsupport
