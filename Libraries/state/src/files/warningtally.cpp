#include "state/files/warningtally.h"

#include <cstring>

bool WarningTally::first(const char* kind)
{
    for (auto& [seen, count] : m_counts) {
        if (seen == kind || std::strcmp(seen, kind) == 0) {
            ++count;
            return false;
        }
    }
    m_counts.emplace_back(kind, 1);
    return true;
}

void WarningTally::summarise(RegularFile::Category log, const QString& source)
{
    for (const auto& [kind, count] : m_counts) {
        if (count > 1)
            qCWarning(log).noquote() << QStringLiteral("%1: %2 %3 times in all (only the first is shown)")
                                            .arg(source, QLatin1String(kind))
                                            .arg(count);
    }
    m_counts.clear();
}
