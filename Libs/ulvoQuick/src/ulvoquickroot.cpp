#include "ulvoquickroot.h"

#include "ulvoquickdialog.h"
#include "ulvosvgcache.h"

#include <QQuickItem>
#include <QStandardPaths>

ulvoQuickRoot::ulvoQuickRoot(QObject* engine)
    : QObject(engine)
{
}

ulvoQuickRoot::~ulvoQuickRoot()
{
    if (m_svgCache)
        m_svgCache->writeCache();
    closeDialogs();
    m_svgCache.reset();
}

ulvoSvgCache* ulvoQuickRoot::svgTextureCache()
{
    if (!m_svgCache) {
        m_svgCache = new ulvoSvgCache;
        m_svgCache->setCacheFolder(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/SvgCache"));
    }
    return m_svgCache.get();
}

QObject* ulvoQuickRoot::svgTextureCacheObject()
{
    return svgTextureCache();
}

void ulvoQuickRoot::openDialog(QQuickItem* content, Qt::WindowModality modality)
{
    auto* dialog = new ulvoQuickDialog(content, modality);
    m_dialogs.append(dialog);
    connect(dialog, &ulvoQuickDialog::deleteRequest, this, &ulvoQuickRoot::deleteDialog, Qt::QueuedConnection);
    dialog->show();
}

void ulvoQuickRoot::openDialog(QQuickItem* content)
{
    openDialog(content, Qt::NonModal);
}

void ulvoQuickRoot::closeDialogs()
{
    const QList<ulvoQuickDialog*> dialogs = std::exchange(m_dialogs, {});
    for (ulvoQuickDialog* dialog : dialogs)
        delete dialog;
}

void ulvoQuickRoot::deleteDialog(ulvoQuickDialog* dialog)
{
    const int index = m_dialogs.indexOf(dialog);
    if (index < 0)
        return;
    m_dialogs.removeAt(index);
    delete dialog;
}
