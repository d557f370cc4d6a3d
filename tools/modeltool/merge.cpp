// modeltool merge OLD NEW: one level of sibling ids merged as the list trees are.
#include "commands.h"

#include "library/models/testing/handfedtreemodel.h"

#include <QTextStream>

#include <cstdio>
#include <memory>

namespace modeltool
{

namespace
{

// "A,B=Bee,C": ids, each with an optional display name.
std::unique_ptr<ModelItem> siblings(const QString& text)
{
    auto root = std::make_unique<ModelItem>();
    for (const QString& word : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int equals = word.indexOf(QLatin1Char('='));
        const QString id = equals < 0 ? word : word.left(equals);
        const QString display = equals < 0 ? word : word.mid(equals + 1);
        auto item = std::make_unique<ModelItem>(ModelItem::Values { id, display, QString(QLatin1String("")) });
        item->setParentItem(root.get());
        root->appendChild(std::move(item));
    }
    return root;
}

QString range(int first, int last)
{
    return first == last ? QString::number(first) : QStringLiteral("%1..%2").arg(first).arg(last);
}

} // namespace

int merge(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return usage();
    testsupport::HandFedTreeModel model;
    model.merge(siblings(arguments[0]));

    QStringList notifications;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
        [&](const QModelIndex&, int first, int last) { notifications.append("removed " + range(first, last)); });
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeMoved,
        [&](const QModelIndex&, int first, int last, const QModelIndex&, int row) {
            notifications.append(QStringLiteral("moved %1 -> %2").arg(range(first, last)).arg(row));
        });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex&, int first, int last) { notifications.append("inserted " + range(first, last)); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& index, const QModelIndex&, const QVector<int>& roles) {
            for (int role : roles)
                notifications.append(QStringLiteral("changed %1 %2")
                                         .arg(index.row())
                                         .arg(QString::fromLatin1(model.roleNames().value(role))));
        });
    model.merge(siblings(arguments[1]));

    QStringList order;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const QString id = model.data(index, AbstractDatabaseModel::IdRole).toString();
        const QString display = model.data(index, AbstractDatabaseModel::DisplayRole).toString();
        order.append(display == id ? id : id + QLatin1Char('=') + display);
    }
    QTextStream out(stdout);
    out << order.join(QLatin1Char(',')) << '\n';
    for (const QString& line : notifications)
        out << line << '\n';
    out.flush();
    return out.status() == QTextStream::Ok ? 0 : 1;
}

} // namespace modeltool
