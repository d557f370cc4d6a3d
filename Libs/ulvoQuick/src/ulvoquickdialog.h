#pragma once
// The separate window in which the root object shows a QML item. The dialog
// owns the item unless QML deleted it first.

#include <QQuickWindow>

class ulvoQuickDialog : public QQuickWindow
{
    Q_OBJECT

public:
    ulvoQuickDialog(QQuickItem* content, Qt::WindowModality modality);
    ~ulvoQuickDialog() override;

    QQuickItem* content() const { return m_content; }

signals:
    void deleteRequest(ulvoQuickDialog* dialog);

public slots:
    bool close();

protected slots:
    void contentDestroyed();

private:
    QQuickItem* m_content;
    bool m_contentDestroyed = false;
    QMetaObject::Connection m_destroyedConnection;
};
