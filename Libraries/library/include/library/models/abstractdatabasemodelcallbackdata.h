#pragma once
// A freshly read list tree on its way to the model that asked for it: the
// request's id, the tree (shared by every copy), and the id paths of the
// items to select and to start renaming once the tree is merged in.

#include "library/models/modelitem.h"

#include <QMetaType>
#include <QStringList>

#include <memory>

class AbstractDatabaseModelCallbackData
{
public:
    // A null `structure` carries no tree.
    explicit AbstractDatabaseModelCallbackData(std::unique_ptr<ModelItem> structure = nullptr);
    explicit AbstractDatabaseModelCallbackData(const QStringList& select);
    AbstractDatabaseModelCallbackData(const QStringList& select, const QStringList& rename);

    int id() const { return m_id; }
    void setId(int id);
    bool idValid() const { return m_idValid; }

    // The tree's root stands for the model's invisible root: its own values
    // are ignored, its children are the top-level items.
    std::shared_ptr<ModelItem> structure() const { return m_structure; }
    void setStructure(std::shared_ptr<ModelItem> structure) { m_structure = std::move(structure); }

    QStringList select() const { return m_select; }
    void setSelect(const QStringList& path) { m_select = path; }
    QStringList rename() const { return m_rename; }
    void setRename(const QStringList& path) { m_rename = path; }

private:
    int m_id = -1;
    bool m_idValid = false;
    std::shared_ptr<ModelItem> m_structure;
    QStringList m_select;
    QStringList m_rename;
};

Q_DECLARE_METATYPE(AbstractDatabaseModelCallbackData)
