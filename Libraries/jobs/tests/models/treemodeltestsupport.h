#pragma once
// A tree model whose fresh trees the test hands in, trees written as text
// ("A(B C) D": A with children B and C, then D), and a recorder of the
// model's notifications.

#include "jobs/models/abstractdatabasemodel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>
#include <vector>

// Texts in test output and messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& os, const QString& text)
{
    return os << text.toStdString();
}

namespace treemodeltest
{

// Answers nothing by itself: the requests wait in `requests` until the test
// answers them.
class FreshTreeModel : public AbstractDatabaseModel
{
public:
    FreshTreeModel() { initialize(); }

    std::vector<AbstractDatabaseModelCallbackData> requests;

    // Asks for a fresh tree and answers the request with `tree`.
    void merge(std::shared_ptr<ModelItem> tree)
    {
        updateModelStructure();
        answer(requests.back(), std::move(tree));
    }
    void answer(const AbstractDatabaseModelCallbackData& request, std::shared_ptr<ModelItem> tree)
    {
        AbstractDatabaseModelCallbackData data;
        data.setStructure(std::move(tree));
        data.setId(request.id());
        data.setSelect(request.select());
        data.setRename(request.rename());
        onModelStructureUpdated(data);
    }
    ModelItem* root() const { return rootItem(); }

    using AbstractDatabaseModel::createIndex;

protected:
    void internalUpdateModelStructure(AbstractDatabaseModelCallbackData data) override { requests.push_back(data); }
    void initialize() override
    {
        addAdditionalRoles();
        initializeStructure();
    }
    void addAdditionalRoles() override { }
};

// Items carry their id, the display name (the id, or the text after "=" as
// in "A=Alpha") and an empty device path.
std::unique_ptr<ModelItem> tree(const QString& text);
// The same notation for a tree or the model's content (display names left out).
QString describe(const ModelItem* root);
QString describe(const AbstractDatabaseModel& model);

// The model's notifications as text: "remove A/B 0", "insert / 1..2",
// "move / 1 -> / 0", "data A [1]" (parents as id paths, "/" for the top).
class NotificationRecorder
{
public:
    explicit NotificationRecorder(AbstractDatabaseModel& model);
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    QStringList lines;

private:
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace treemodeltest
