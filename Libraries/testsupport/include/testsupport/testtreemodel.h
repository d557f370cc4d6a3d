#pragma once
// A tree model for tests and tools, read from JSON: an array of
// {"name": TEXT, "children": [...]}, the name as the display role. It inserts,
// removes, moves (beginMoveRows), renames, resets and re-sorts (a layout
// change) on request, so that views can be driven through every change signal.

#include <QAbstractItemModel>
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace testsupport
{

struct TreeNode {
    QString name;
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;
};

// Limits of what parseTree() reads.
constexpr int kTreeMaxBytes = 16 * 1024 * 1024;
constexpr int kTreeMaxDepth = 256;
constexpr int kTreeMaxNodes = 2'000'000;

// The top-level nodes of a JSON tree, or nothing with the reason in `error`.
// Entries that are not objects, and names that are not texts, are refused.
std::optional<std::vector<std::unique_ptr<TreeNode>>> parseTree(const QByteArray& json, QString* error);

class TestTreeModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(QString json READ json WRITE setJson NOTIFY jsonChanged)

public:
    explicit TestTreeModel(QObject* parent = nullptr);
    ~TestTreeModel() override;

    QString json() const { return m_json; }
    void setJson(const QString& json);
    // Replaces the tree (a model reset); false, with the tree unchanged, for bad JSON.
    [[nodiscard]] bool load(const QByteArray& json, QString* error = nullptr);
    QString lastError() const { return m_error; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The first row of that name, depth first; invalid when none.
    Q_INVOKABLE QModelIndex find(const QString& name) const;
    Q_INVOKABLE bool insert(const QModelIndex& parent, int row, const QString& name);
    Q_INVOKABLE bool remove(const QModelIndex& parent, int first, int last);
    Q_INVOKABLE bool move(
        const QModelIndex& sourceParent, int first, int last, const QModelIndex& destinationParent, int destinationRow);
    Q_INVOKABLE void resetModel();
    // Sorts every node's children by name (a layout change that keeps persistent indexes).
    Q_INVOKABLE void sortByName(bool descending);
    Q_INVOKABLE int nodeCount() const;

signals:
    void jsonChanged();

private:
    TreeNode* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const TreeNode* node) const;

    TreeNode m_root;
    QString m_json;
    QString m_error;
};

} // namespace testsupport
