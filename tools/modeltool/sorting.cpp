// modeltool sorting --key KEY [--embedded] [--store ROLE:asc|desc,...]: a
// column sorting in the program's settings store, stored and read back as
// the track tables do.
#include "commands.h"

#include "library/models/abstractcollectioncontroller.h"

#include <QTextStream>

#include <iostream>

namespace modeltool
{

namespace
{

using ColumnSorting = AbstractCollectionModel::ColumnSorting;

// "bpm:desc,song:asc", by role names; false (with a message) on a word that is none.
bool parseSorting(const QString& text, ColumnSorting& sorting)
{
    for (const QString& word : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char(':'));
        const int role = parts.size() == 2 ? AbstractCollectionModel::keyForRole(parts[0]) : 0;
        const bool ascending = parts.size() == 2 && parts[1] == QLatin1String("asc");
        const bool descending = parts.size() == 2 && parts[1] == QLatin1String("desc");
        if (role == 0 || (!ascending && !descending)) {
            std::cerr << "modeltool: not a role name and asc or desc: " << word.toStdString() << '\n';
            return false;
        }
        sorting.append({ AbstractCollectionModel::Roles(role), ascending ? Qt::AscendingOrder : Qt::DescendingOrder });
    }
    return true;
}

QString printed(const ColumnSorting& sorting)
{
    QStringList words;
    for (const auto& pair : sorting)
        words.append(QString::fromUtf8(AbstractCollectionModel::kRoleNames.value(int(pair.first)))
            + (pair.second == Qt::AscendingOrder ? QLatin1String(":asc") : QLatin1String(":desc")));
    return words.join(QLatin1Char(','));
}

} // namespace

int sorting(const QStringList& arguments)
{
    QString key;
    QString stored;
    bool embedded = false;
    bool store = false;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--embedded"))
            embedded = true;
        else if (arguments[i] == QLatin1String("--key") && i + 1 < arguments.size())
            key = arguments[++i];
        else if (arguments[i] == QLatin1String("--store") && i + 1 < arguments.size()) {
            stored = arguments[++i];
            store = true;
        } else
            return usage();
    }
    if (key.isEmpty())
        return usage();
    if (store) {
        ColumnSorting sorting;
        if (!parseSorting(stored, sorting))
            return usage();
        AbstractCollectionController::storeColumnSorting(sorting, key);
    }
    QTextStream out(stdout);
    out << printed(AbstractCollectionController::columnSorting(embedded, key)) << '\n';
    out.flush();
    return out.status() == QTextStream::Ok ? 0 : 1;
}

} // namespace modeltool
