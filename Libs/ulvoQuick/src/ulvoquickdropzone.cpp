#include "ulvoquickdropzone.h"

#include "filterfiletypes.h"
#include "ulvo/filelisting.h"
#include "ulvodropzoneevent.h"

ulvoQuickDropZone::ulvoQuickDropZone(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
}

bool ulvoQuickDropZone::containsFileTypes(const QList<QUrl>& urls, const QStringList& supportedFileTypes) const
{
    QStringList types;
    for (QString type : supportedFileTypes) {
        if (type.startsWith(QLatin1String("*.")))
            type.remove(0, 1);
        if (!types.contains(type))
            types.append(type);
    }
    return ulvoUtils::file::containsFileExtensions(urls, types);
}

bool ulvoQuickDropZone::isDirectory(const QUrl& url) const
{
    return ulvoUtils::file::isDirectory(url);
}

QStringList ulvoQuickDropZone::filterFileTypes(const QList<QUrl>& urlList, const QStringList& supportedFileTypes) const
{
    return dropfiles::filterFileTypes(urlList, supportedFileTypes);
}

// Qt Quick's own handlers ignore every drag event, which would undo what the
// QML handler decided; the decision stays as QML left it.
void ulvoQuickDropZone::hand(QDropEvent* event, void (ulvoQuickDropZone::*signal)(ulvoDropZoneEvent*))
{
    auto* wrapper = new ulvoDropZoneEvent(event);
    emit(this->*signal)(wrapper);
    wrapper->forget();
    wrapper->deleteLater();
}

void ulvoQuickDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    hand(event, &ulvoQuickDropZone::dragEnter);
}

void ulvoQuickDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    hand(event, &ulvoQuickDropZone::dragMove);
}

void ulvoQuickDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    emit dragLeave();
    QQuickItem::dragLeaveEvent(event);
}

void ulvoQuickDropZone::dropEvent(QDropEvent* event)
{
    hand(event, &ulvoQuickDropZone::drop);
}
