#include "ulvoquick.h"

#include "ulvo/garbagecollection.h"
#include "ulvo/mimedata.h"
#include "ulvodraghandlerevent.h"
#include "ulvodropzoneevent.h"
#include "ulvoquickbutton.h"
#include "ulvoquickbuttonlayer.h"
#include "ulvoquickcolorbuttonlayer.h"
#include "ulvoquicktogglebutton.h"
#include "ulvoquickcolumnviewtypes.h"
#include "ulvoquickdialog.h"
#include "ulvoquickdoublevalidator.h"
#include "ulvoquickdraghandler.h"
#include "ulvoquickdragzone.h"
#include "ulvoquickdropzone.h"
#include "ulvoquickfont.h"
#include "ulvoquicklogging.h"
#include "ulvoquickmousearea.h"
#include "ulvoquickmouseevent.h"
#include "ulvoquickroot.h"
#include "ulvoquicktouchlist.h"
#include "ulvoquicktouchlistdelegate.h"
#include "ulvoquicktouchdraghandle.h"
#include "ulvoquicktouchdropzone.h"
#include "ulvoquicktreeview.h"
#include "ulvoquicktreeviewmodelitem.h"
#include "ulvosvgitem.h"
#include "ulvosvgnodeitem.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QtQml>

#include <cstring>

namespace
{

constexpr const char* kUri = "ulvoQuick";

// The module's QML files (subfolders too), each registered under its file name.
const char* const kResourceFolders[]
    = { ":/Libs/ulvoQuick/Controls", ":/Libs/ulvoQuick/Utility", ":/Libs/ulvoQuick/Windows" };

void registerResourceFiles(const char* uri)
{
    for (const char* folder : kResourceFolders) {
        QStringList files;
        QDirIterator it(
            QString::fromLatin1(folder), { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        for (const QString& file : files) {
            const QByteArray name = QFileInfo(file).completeBaseName().toUtf8();
            // The engine keeps the name's pointer for the life of the process.
            static QList<QByteArray> names;
            names.append(name);
            qmlRegisterType(QUrl(QStringLiteral("qrc") + file), uri, 1, 0, names.last().constData());
        }
    }
}

// The program's deletion service, as the application object carries it.
ulvo::GarbageCollection* garbageCollectionOfApplication()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    const QVariant value = application->property(ulvo::GarbageCollection::kApplicationProperty);
    if (value.userType() == QMetaType::VoidStar)
        return static_cast<ulvo::GarbageCollection*>(value.value<void*>());
    if (value.canConvert<void*>())
        return static_cast<ulvo::GarbageCollection*>(value.value<void*>());
    return nullptr;
}

void registerTreeViewTypes(const char* uri)
{
    qRegisterMetaType<QAbstractItemModel*>("QAbstractItemModel*");
    qRegisterMetaType<QQmlComponent*>("QQmlComponent*");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qmlRegisterType<ulvoQuickTreeView>(uri, 1, 0, "ULVOTreeView");
    qmlRegisterType<ulvoQuickTreeViewModelItem>(uri, 1, 0, "ULVOTreeViewModelItem");
}

} // namespace

ulvoQuick::ulvoQuick()
{
    ulvo::GarbageCollection* collector = garbageCollectionOfApplication();
    ulvo::GarbageCollection::s_theGarbageCollection.store(collector, std::memory_order_release);
    if (!collector)
        qCWarning(log_quick) << "The application carries no" << ulvo::GarbageCollection::kApplicationProperty
                             << "property: released objects of ulvoQuick are deleted at once";
}

void ulvoQuick::registerTypes(const char* uri)
{
    qRegisterMetaType<ulvoMimeData*>("ulvoMimeData*");
    qRegisterMetaType<ulvoQuickDialog*>("ulvoQuickDialog*");
    qRegisterMetaType<QList<QUrl>>("QList<QUrl>");
    qmlRegisterType<ulvoQuickMouseArea>(uri, 1, 0, "ULVOMouseArea");
    qmlRegisterType<ulvoQuickFont>(uri, 1, 0, "ULVOFont");
    qmlRegisterType<ulvoQuickDoubleValidator>(uri, 1, 0, "ULVODoubleValidator");
    qmlRegisterType<ulvoSvgItem>(uri, 1, 0, "ULVOSvgItem");
    qmlRegisterType<ulvoSvgNodeItem>(uri, 1, 0, "ULVOSvgNode");
    registerTreeViewTypes(uri);
    qmlRegisterUncreatableType<ulvoMimeData>(uri, 1, 0, "ULVOMimeData", QStringLiteral("Only returned!"));
    qmlRegisterType<ulvoDropZoneEvent>(uri, 1, 0, "ULVODropZoneEvent");
    qmlRegisterUncreatableType<ulvoDragHandlerEvent>(
        uri, 1, 0, "ULVODragHandlerEvent", QStringLiteral("Needed by ULVODragHandler"));
    qmlRegisterUncreatableType<ulvoQuickMouseEvent>(
        uri, 1, 0, "ULVOMouseEvent", QStringLiteral("Needed by ULVOMouseArea"));
    qmlRegisterUncreatableType<ulvoStroke>(uri, 1, 0, "ULVOStroke", QStringLiteral("Used by ulvoSvgNodeItem"));
    qmlRegisterUncreatableType<ulvoGradient>(uri, 1, 0, "ULVOGradient", QStringLiteral("Used by ulvoSvgNodeItem"));
    qmlRegisterType<ulvoQuickDragHandler>(uri, 1, 0, "ULVODragHandler");
    qmlRegisterType<ulvoQuickDragZone>(uri, 1, 0, "ULVODragZone");
    qmlRegisterType<ulvoQuickDropZone>(uri, 1, 0, "ULVODropZone");
    qmlRegisterType<ulvoQuickTouchDragHandle>(uri, 1, 0, "ULVOTouchDragHandle");
    qmlRegisterType<ulvoQuickTouchDropZone>(uri, 1, 0, "ULVOTouchDropZone");
    qmlRegisterType<ulvoQuickTouchList>(uri, 1, 0, "ULVOTouchList");
    qmlRegisterType<ulvoQuickTouchListDelegate>(uri, 1, 0, "ULVOTouchListDelegate");
    registerColumnViewTypes(uri);
    // The C++ bases of the QML buttons and button layers.
    qmlRegisterType<ulvoQuickButton>(uri, 1, 0, "ULVOButtonBase");
    qmlRegisterType<ulvoQuickToggleButton>(uri, 1, 0, "ULVOToggleButtonBase");
    qmlRegisterType<ulvoQuickButtonLayer>(uri, 1, 0, "ULVOButtonLayerBase");
    qmlRegisterType<ulvoQuickColorButtonLayer>(uri, 1, 0, "ULVOColorButtonLayerBase");
    registerResourceFiles(uri);
}

void ulvoQuick::initializeEngine(QQmlEngine* engine, const char* uri)
{
    // Nothing may throw through the engine: a wrong module name is reported and ignored.
    if (!uri || std::strcmp(uri, kUri) != 0) {
        qCCritical(log_quick) << "uri != ulvoQuick:" << (uri ? uri : "(none)");
        return;
    }
    if (!engine)
        return;
    engine->addImportPath(QStringLiteral("qrc:///Libs/"));
    engine->addImportPath(QStringLiteral("qrc:///Libs/ulvoQuick"));
    engine->rootContext()->setContextProperty(QStringLiteral("ulvoQuickRoot"), new ulvoQuickRoot(engine));
    ulvoQuickTouchList::registerQmlConstants(engine->rootContext());
}
