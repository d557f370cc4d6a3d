#pragma once
// The controller behind one of the library browser's track tables (the
// track browser, the prepare list): which collection it shows. So far it
// knows only the kind of collection shown and whether it is empty.

#include <QObject>

#include <atomic>

class LibrarianCollectionController : public QObject
{
    Q_OBJECT

public:
    explicit LibrarianCollectionController(QObject* parent = nullptr);

    // Shows an empty collection of the kind (librarian::ETrackCollectionType
    // bits). Callable from any thread: the change is made on the
    // controller's own thread.
    void setEmptyCollection(int collectionType);

    int currentCollectionType() const { return m_collectionType.load(); }
    bool isCurrentCollectionEmpty() const { return m_empty.load(); }

signals:
    void currentCollectionTypeChanged();

private:
    std::atomic<int> m_collectionType { 0 };
    std::atomic<bool> m_empty { true };
};
