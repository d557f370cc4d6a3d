#include "scriptroot/ScriptEntryList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <vector>

namespace scriptroot
{

namespace
{

// Deeper trees are not walked further (no real library is that deep; loops
// through links are caught before).
constexpr int kMaxDepth = 128;

class Lister
{
public:
    explicit Lister(const QStringList& nameFilters)
    {
        for (const QString& filter : nameFilters) {
            // QDir's name filters are separated by ";" or spaces as well.
            for (const QString& part : filter.split(QRegularExpression(QStringLiteral("[;\\s]")), Qt::SkipEmptyParts))
                m_filters.emplace_back(
                    QRegularExpression::wildcardToRegularExpression(part), QRegularExpression::CaseInsensitiveOption);
        }
    }

    void list(const QString& folder, const QString& canonical, bool recursive, int depth, QStringList& out)
    {
        const QFileInfoList entries
            = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        if (recursive && depth < kMaxDepth) {
            m_ancestors.push_back(canonical);
            for (const QFileInfo& entry : entries) {
                if (!entry.isDir())
                    continue;
                QString child
                    = entry.isSymLink() ? entry.canonicalFilePath() : canonical + QLatin1Char('/') + entry.fileName();
                if (child.isEmpty() || isAncestor(child))
                    continue;
                list(entry.absoluteFilePath(), child, true, depth + 1, out);
            }
            m_ancestors.pop_back();
        }
        for (const QFileInfo& entry : entries) {
            if (matches(entry.fileName()))
                out.append(entry.absoluteFilePath());
        }
    }

private:
    bool matches(const QString& name) const
    {
        if (m_filters.empty())
            return true;
        for (const QRegularExpression& filter : m_filters) {
            if (filter.match(name).hasMatch())
                return true;
        }
        return false;
    }

    bool isAncestor(const QString& canonical) const
    {
        for (const QString& ancestor : m_ancestors) {
            if (ancestor == canonical)
                return true;
        }
        return false;
    }

    std::vector<QRegularExpression> m_filters;
    std::vector<QString> m_ancestors;
};

} // namespace

QStringList entryList(const QString& folder, const QStringList& nameFilters, bool recursive)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return {};
    QStringList out;
    Lister(nameFilters).list(info.absoluteFilePath(), info.canonicalFilePath(), recursive, 0, out);
    return out;
}

} // namespace scriptroot
