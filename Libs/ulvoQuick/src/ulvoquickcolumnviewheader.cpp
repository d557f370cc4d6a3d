#include "ulvoquickcolumnviewheader.h"

#include <QCursor>
#include <QGuiApplication>

ulvoQuickColumnViewHeader::ulvoQuickColumnViewHeader(QQuickItem* parent)
    : QQuickRectangle(parent)
{
}

ulvoQuickColumnViewHeader::~ulvoQuickColumnViewHeader()
{
    // A header destroyed during a resize leaves no cursor of its own behind.
    while (m_overrides > 0)
        restoreMouseCursor();
}

void ulvoQuickColumnViewHeader::setResizingColumn(bool resizing)
{
    if (resizing == m_resizingColumn)
        return;
    m_resizingColumn = resizing;
    emit resizingColumnChanged();
}

void ulvoQuickColumnViewHeader::overrideMouseCursor(Qt::CursorShape cursorShape)
{
    QGuiApplication::setOverrideCursor(QCursor(cursorShape));
    ++m_overrides;
}

void ulvoQuickColumnViewHeader::restoreMouseCursor()
{
    // Pops only what this header pushed, so others' override cursors stay.
    if (m_overrides <= 0)
        return;
    --m_overrides;
    QGuiApplication::restoreOverrideCursor();
}
