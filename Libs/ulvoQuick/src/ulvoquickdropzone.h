#pragma once
// An area that accepts drops and hands each drag event to QML, with helpers
// for dropped files and folders.

#include <QList>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>

class ulvoDropZoneEvent;

class ulvoQuickDropZone : public QQuickItem
{
    Q_OBJECT

public:
    explicit ulvoQuickDropZone(QQuickItem* parent = nullptr);

    Q_INVOKABLE bool containsFileTypes(const QList<QUrl>& urls, const QStringList& supportedFileTypes) const;
    Q_INVOKABLE bool isDirectory(const QUrl& url) const;
    Q_INVOKABLE QStringList filterFileTypes(const QList<QUrl>& urlList, const QStringList& supportedFileTypes) const;

signals:
    void dragEnter(ulvoDropZoneEvent* event);
    void dragMove(ulvoDropZoneEvent* event);
    void dragLeave();
    void drop(ulvoDropZoneEvent* event);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Emits `signal` with a wrapper that forgets the event once it returns.
    void hand(QDropEvent* event, void (ulvoQuickDropZone::*signal)(ulvoDropZoneEvent*));
};
