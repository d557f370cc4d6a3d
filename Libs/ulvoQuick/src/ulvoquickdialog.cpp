#include "ulvoquickdialog.h"

#include <QQuickItem>

ulvoQuickDialog::ulvoQuickDialog(QQuickItem* content, Qt::WindowModality modality)
    : QQuickWindow(content ? content->window() : nullptr)
    , m_content(content)
{
    setColor(Qt::transparent);
    setModality(modality);
    if (!m_content) {
        m_contentDestroyed = true;
        return;
    }
    setTransientParent(m_content->window());
    resize(int(m_content->width()), int(m_content->height()));
    m_content->setParentItem(contentItem());
    if (m_content->metaObject()->indexOfSignal("close()") >= 0)
        connect(m_content, SIGNAL(close()), this, SLOT(close()));
    m_destroyedConnection = connect(m_content, &QObject::destroyed, this, &ulvoQuickDialog::contentDestroyed);
}

ulvoQuickDialog::~ulvoQuickDialog()
{
    if (!m_contentDestroyed) {
        disconnect(m_destroyedConnection);
        delete m_content;
    }
}

bool ulvoQuickDialog::close()
{
    const bool closed = QWindow::close();
    emit deleteRequest(this);
    return closed;
}

void ulvoQuickDialog::contentDestroyed()
{
    m_contentDestroyed = true;
    disconnect(m_destroyedConnection);
}
