#pragma once
// The plug-in's object of one QML engine (a child of the engine, given to
// QML as the context property "ulvoQuickRoot"): the engine's open dialogs
// and its SVG cache.

#include "ulvo/refcounted.h"

#include <QList>
#include <QObject>

class QQuickItem;
class ulvoQuickDialog;
class ulvoSvgCache;

class ulvoQuickRoot : public QObject
{
    Q_OBJECT

public:
    explicit ulvoQuickRoot(QObject* engine);
    ~ulvoQuickRoot() override;

    // The engine's SVG cache, made on the first call.
    ulvoSvgCache* svgTextureCache();
    int openDialogCount() const { return m_dialogs.size(); }

public slots:
    void openDialog(QQuickItem* content, Qt::WindowModality modality);
    void openDialog(QQuickItem* content);
    void closeDialogs();

protected slots:
    virtual void deleteDialog(ulvoQuickDialog* dialog);

private slots:
    // The cache as a plain object, for the plug-in's own tests.
    QObject* svgTextureCacheObject();

private:
    ulvo::refptr<ulvoSvgCache> m_svgCache;
    QList<ulvoQuickDialog*> m_dialogs;
};
