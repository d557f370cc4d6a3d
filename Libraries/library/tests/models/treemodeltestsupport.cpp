#include "treemodeltestsupport.h"

namespace treemodeltest
{

namespace
{

std::unique_ptr<ModelItem> item(const QString& word)
{
    const int equals = word.indexOf(QLatin1Char('='));
    const QString id = equals < 0 ? word : word.left(equals);
    const QString display = equals < 0 ? word : word.mid(equals + 1);
    return std::make_unique<ModelItem>(ModelItem::Values { id, display, QString(QLatin1String("")) });
}

// Reads siblings up to the closing bracket (or the end) into `parent`.
void parseSiblings(const QString& text, int& at, ModelItem* parent)
{
    QString word;
    ModelItem* last = nullptr;
    const auto flush = [&]() {
        if (word.isEmpty())
            return;
        auto child = item(word);
        child->setParentItem(parent);
        last = child.get();
        parent->appendChild(std::move(child));
        word.clear();
    };
    while (at < text.size()) {
        const QChar c = text[at++];
        if (c == QLatin1Char('(')) {
            flush();
            if (last)
                parseSiblings(text, at, last);
        } else if (c == QLatin1Char(')')) {
            break;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char(',')) {
            flush();
        } else {
            word.append(c);
        }
    }
    flush();
}

} // namespace

std::unique_ptr<ModelItem> tree(const QString& text)
{
    auto root = std::make_unique<ModelItem>();
    int at = 0;
    parseSiblings(text, at, root.get());
    return root;
}

QString describe(const ModelItem* root)
{
    QStringList parts;
    for (const ModelItem* child : root->children()) {
        QString part = child->data(AbstractDatabaseModel::IdRole).toString();
        if (child->hasChildren())
            part += QLatin1Char('(') + describe(child) + QLatin1Char(')');
        parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}

QString describe(const AbstractDatabaseModel& model)
{
    const std::function<QString(const QModelIndex&)> level = [&](const QModelIndex& parent) {
        QStringList parts;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex child = model.index(row, 0, parent);
            QString part = model.data(child, AbstractDatabaseModel::IdRole).toString();
            if (model.rowCount(child) > 0)
                part += QLatin1Char('(') + level(child) + QLatin1Char(')');
            parts.append(part);
        }
        return parts.join(QLatin1Char(' '));
    };
    return level(QModelIndex());
}

NotificationRecorder::NotificationRecorder(AbstractDatabaseModel& model)
{
    const auto path = [&model](const QModelIndex& parent) {
        const QStringList ids = model.getPath(parent, AbstractDatabaseModel::IdRole);
        return ids.isEmpty() ? QStringLiteral("/") : ids.join(QLatin1Char('/'));
    };
    const auto range = [](int first, int last) {
        return first == last ? QString::number(first) : QStringLiteral("%1..%2").arg(first).arg(last);
    };
    m_connections.push_back(QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
        [this, path, range](const QModelIndex& parent, int first, int last) {
            lines.append(QStringLiteral("remove %1 %2").arg(path(parent), range(first, last)));
        }));
    m_connections.push_back(QObject::connect(
        &model, &QAbstractItemModel::rowsInserted, [this, path, range](const QModelIndex& parent, int first, int last) {
            lines.append(QStringLiteral("insert %1 %2").arg(path(parent), range(first, last)));
        }));
    m_connections.push_back(QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeMoved,
        [this, path, range](const QModelIndex& source, int first, int last, const QModelIndex& destination, int row) {
            lines.append(QStringLiteral("move %1 %2 -> %3 %4")
                             .arg(path(source), range(first, last), path(destination), QString::number(row)));
        }));
    m_connections.push_back(QObject::connect(&model, &QAbstractItemModel::dataChanged,
        [this, path](const QModelIndex& topLeft, const QModelIndex&, const QVector<int>& roles) {
            QStringList numbers;
            for (int role : roles)
                numbers.append(QString::number(role));
            lines.append(QStringLiteral("data %1 [%2]").arg(path(topLeft), numbers.join(QLatin1Char(','))));
        }));
    m_connections.push_back(
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this]() { lines.append(QStringLiteral("reset")); }));
}

NotificationRecorder::~NotificationRecorder()
{
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
}

} // namespace treemodeltest
