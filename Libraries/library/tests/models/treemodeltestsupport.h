#pragma once
// The tree model the tests feed, trees written as text
// ("A(B C) D": A with children B and C, then D), and a recorder of the
// model's notifications.

#include "library/models/abstractdatabasemodel.h"
#include "library/models/testing/handfedtreemodel.h"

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

// Answers nothing by itself: the requests wait until the test answers them.
using FreshTreeModel = testsupport::HandFedTreeModel;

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
