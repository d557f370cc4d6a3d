#include "assignments/AssignmentModels.h"

#include "devices/ulvomidimessage.h"

#include "state/statemap.h"
#include "state/translators/stringmaptranslator.h"

#include <QAbstractListModel>
#include <QStringList>

#include <utility>
#include <vector>

namespace ulvoAssignments
{

void initialize()
{
    qRegisterMetaType<ulvoMidiMessage>("ulvoMidiMessage");
}

namespace
{

// Rows of texts, one text per role.
class TextRowsModel : public QAbstractListModel
{
public:
    TextRowsModel(QList<QByteArray> roleNames, std::vector<QStringList> rows, int filter = -1)
        : m_roleNames(std::move(roleNames))
        , m_rows(std::move(rows))
        , m_filter(filter)
    {
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const int column = role == Qt::DisplayRole ? 0 : role - Qt::UserRole;
        const QStringList& row = m_rows[std::size_t(index.row())];
        return column >= 0 && column < row.size() ? QVariant(row[column]) : QVariant();
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names;
        for (int i = 0; i < m_roleNames.size(); ++i)
            names.insert(Qt::UserRole + i, m_roleNames[i]);
        return names;
    }

    int filter() const { return m_filter; }

private:
    const QList<QByteArray> m_roleNames;
    const std::vector<QStringList> m_rows;
    const int m_filter;
};

std::vector<QStringList> propertiesBelow(StateMap* map, const QString& rootPath)
{
    std::vector<QStringList> rows;
    if (!map)
        return rows;
    const std::string root = rootPath.toStdString();
    const std::string prefix = root.empty() || root.back() == '/' ? root : root + '/';
    for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder()) {
        const std::string& path = property->path();
        if (path == root || path.compare(0, prefix.size(), prefix) == 0)
            rows.push_back({ QString::fromStdString(path), QString::number(property->stateType()) });
    }
    return rows;
}

} // namespace

QAbstractItemModel* createDeviceControlModel(StateMap* map, const QString& devicePath)
{
    return new TextRowsModel({ "path", "stateType" }, propertiesBelow(map, devicePath));
}

QAbstractItemModel* createAssignmentModel(StateMap* map, const QString& devicePath)
{
    std::vector<QStringList> rows;
    const ulvo::refptr<Property> property = map
        ? map->findProperty(
            QStringLiteral("/Client/Assignments/%1/Assignment/SimpleAssignments").arg(devicePath).toStdString())
        : ulvo::refptr<Property>();
    if (property && property->stateType() == StringMapTranslator::kStateType) {
        if (auto* translator = dynamic_cast<StringListTranslator*>(property->translator().get())) {
            const QStringList texts = translator->getQStringList();
            for (int i = 0; i + 1 < texts.size(); i += 2)
                rows.push_back({ texts[i], texts[i + 1] });
        }
    }
    return new TextRowsModel({ "target", "control" }, std::move(rows));
}

QAbstractItemModel* createStateMapModel(StateMap* map, const QString& rootPath, int filter)
{
    return new TextRowsModel({ "path", "stateType" }, propertiesBelow(map, rootPath), filter);
}

} // namespace ulvoAssignments
