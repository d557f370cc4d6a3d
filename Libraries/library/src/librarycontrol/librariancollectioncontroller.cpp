#include "library/librarycontrol/librariancollectioncontroller.h"

#include <QMetaObject>
#include <QThread>

LibrarianCollectionController::LibrarianCollectionController(QObject* parent)
    : QObject(parent)
{
}

void LibrarianCollectionController::setEmptyCollection(int collectionType)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, collectionType] { setEmptyCollection(collectionType); }, Qt::QueuedConnection);
        return;
    }
    m_collectionType.store(collectionType);
    m_empty.store(true);
    emit currentCollectionTypeChanged();
}
