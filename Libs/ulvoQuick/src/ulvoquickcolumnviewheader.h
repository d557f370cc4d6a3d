#pragma once
// The column view's header: a rectangle that tells whether the user is
// resizing a column and sets and restores an application-wide cursor.

#include <QtQuick/private/qquickrectangle_p.h>

class ulvoQuickColumnViewHeader : public QQuickRectangle
{
    Q_OBJECT
    Q_PROPERTY(bool resizingColumn READ resizingColumn WRITE setResizingColumn NOTIFY resizingColumnChanged)

public:
    explicit ulvoQuickColumnViewHeader(QQuickItem* parent = nullptr);
    ~ulvoQuickColumnViewHeader() override;

    bool resizingColumn() const { return m_resizingColumn; }
    void setResizingColumn(bool resizing);

public slots:
    void overrideMouseCursor(Qt::CursorShape cursorShape);
    void restoreMouseCursor();

signals:
    void resizingColumnChanged();

private:
    bool m_resizingColumn = false;
    // Override cursors this header pushed and has not popped yet.
    int m_overrides = 0;
};
