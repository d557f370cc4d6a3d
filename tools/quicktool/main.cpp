// quicktool tree FILE.json [--hide-root] [--open NAME]... [--move PARENT,FIRST,LAST,DEST]
//                          [--height H] [--content-y Y]
//     shows a JSON tree (an array of {"name": ..., "children": [...]}) in the
//     plug-in's tree view, offscreen, and prints each listed row as
//     "ROW LEVEL NAME"; with a height, also "delegates R..." (the rows that
//     have delegates). --hide-root takes the first top-level entry as the
//     view's root and hides it; --open opens the row of that name (and the rows
//     above it); --move moves rows FIRST..LAST of the entry PARENT ("-" for the
//     top level) before its row DEST. Exit status 1 when something asked for
//     could not be done, 2 for a wrong command line.
#include "testsupport/testtreemodel.h"
#include "ulvo/garbagecollection.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace
{

constexpr int kGarbageDelayMs = 100;
constexpr qint64 kMaxFileBytes = testsupport::kTreeMaxBytes;

const char* const kViewDocument = R"(import QtQuick 2.15
import ulvoQuick 1.0
ULVOTreeView {
    width: 400
    delegate: Item { objectName: "row"; property int row: ItemIndex }
}
)";

int fail(const QString& message)
{
    std::fprintf(stderr, "quicktool: %s\n", qPrintable(message));
    return 1;
}

int usage(const QString& message)
{
    std::fprintf(stderr, "quicktool: %s\n", qPrintable(message));
    std::fprintf(stderr,
        "usage: quicktool tree FILE.json [--hide-root] [--open NAME]... [--move PARENT,FIRST,LAST,DEST] "
        "[--height H] [--content-y Y]\n");
    return 2;
}

struct Move {
    QString parent;
    int first = 0;
    int last = 0;
    int destination = 0;
};

bool parseMove(const QString& text, Move& move)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    move.parent = parts[0];
    move.first = parts[1].toInt(&ok1);
    move.last = parts[2].toInt(&ok2);
    move.destination = parts[3].toInt(&ok3);
    return ok1 && ok2 && ok3;
}

int invokeInt(QObject* view, const char* method, const QModelIndex& index)
{
    int result = -1;
    if (!QMetaObject::invokeMethod(view, method, Q_RETURN_ARG(int, result), Q_ARG(QModelIndex, index)))
        return -1;
    return result;
}

int runTree(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("the JSON tree"));
    const QCommandLineOption hideRoot(QStringLiteral("hide-root"));
    const QCommandLineOption open(QStringLiteral("open"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption move(QStringLiteral("move"), QString(), QStringLiteral("PARENT,FIRST,LAST,DEST"));
    const QCommandLineOption height(QStringLiteral("height"), QString(), QStringLiteral("H"));
    const QCommandLineOption contentY(QStringLiteral("content-y"), QString(), QStringLiteral("Y"));
    parser.addOptions({ hideRoot, open, move, height, contentY });
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.positionalArguments().size() != 1)
        return usage(QStringLiteral("tree takes one JSON file"));
    Move moveRequest;
    const bool moving = parser.isSet(move);
    if (moving && !parseMove(parser.value(move), moveRequest))
        return usage(QStringLiteral("--move takes PARENT,FIRST,LAST,DEST"));
    bool ok = true;
    const double viewHeight = parser.isSet(height) ? parser.value(height).toDouble(&ok) : 0.0;
    if (!ok || viewHeight < 0)
        return usage(QStringLiteral("--height takes a number of pixels"));
    const double y = parser.isSet(contentY) ? parser.value(contentY).toDouble(&ok) : 0.0;
    if (!ok)
        return usage(QStringLiteral("--content-y takes a number of pixels"));

    QFile file(parser.positionalArguments().first());
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    if (file.size() > kMaxFileBytes)
        return fail(QStringLiteral("%1 is larger than %2 bytes").arg(file.fileName()).arg(kMaxFileBytes));
    testsupport::TestTreeModel model;
    QString error;
    if (!model.load(file.read(kMaxFileBytes + 1), &error))
        return fail(QStringLiteral("%1: %2").arg(file.fileName(), error));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(ULVO_QUICK_IMPORT_DIR));
    engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../Apps/Vantor/qml"));
    QQmlComponent component(&engine);
    component.setData(kViewDocument, QUrl(QStringLiteral("file:///quicktool-tree.qml")));
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    if (!view)
        return fail(QStringLiteral("the tree view cannot be made: %1").arg(component.errorString()));
    QQuickWindow window;
    view->setParentItem(window.contentItem());
    view->setHeight(viewHeight);
    window.resize(400, std::max(1, int(viewHeight)));
    view->setProperty("model", QVariant::fromValue<QAbstractItemModel*>(&model));
    if (parser.isSet(hideRoot)) {
        const QModelIndex root = model.index(0, 0);
        if (!root.isValid())
            return fail(QStringLiteral("--hide-root: the tree is empty"));
        // Hidden first: the root row is built open only when it is hidden at the rebuild.
        view->setProperty("hideRoot", true);
        view->setProperty("rootModelIndex", QVariant::fromValue(root));
    }
    for (const QString& name : parser.values(open)) {
        const QModelIndex index = model.find(name);
        if (!index.isValid())
            return fail(QStringLiteral("--open: no entry is named \"%1\"").arg(name));
        const int row = invokeInt(view.get(), "showModelIndex", index);
        if (row < 0)
            return fail(QStringLiteral("--open: \"%1\" is not shown").arg(name));
        bool opened = false;
        if (!QMetaObject::invokeMethod(view.get(), "openItemAt", Q_RETURN_ARG(bool, opened), Q_ARG(int, row)))
            return fail(QStringLiteral("the tree view cannot open rows"));
        if (!opened)
            std::fprintf(stderr, "quicktool: \"%s\" was open already\n", qPrintable(name));
    }
    if (moving) {
        QModelIndex parent;
        if (moveRequest.parent != QLatin1String("-")) {
            parent = model.find(moveRequest.parent);
            if (!parent.isValid())
                return fail(QStringLiteral("--move: no entry is named \"%1\"").arg(moveRequest.parent));
        }
        if (!model.move(parent, moveRequest.first, moveRequest.last, parent, moveRequest.destination))
            return fail(QStringLiteral("--move: the model refused the move"));
    }
    view->setProperty("contentY", y);

    const int rows = view->property("rowCount").toInt();
    for (int row = 0; row < rows; ++row) {
        QVariant name;
        int level = 0;
        if (!QMetaObject::invokeMethod(view.get(), "data", Q_RETURN_ARG(QVariant, name), Q_ARG(int, row),
                Q_ARG(QString, QStringLiteral("display")))
            || !QMetaObject::invokeMethod(view.get(), "level", Q_RETURN_ARG(int, level), Q_ARG(int, row)))
            return fail(QStringLiteral("the tree view cannot tell its rows"));
        std::printf("%d %d %s\n", row, level, qPrintable(name.toString()));
    }
    if (parser.isSet(height)) {
        QList<int> shown;
        for (const QQuickItem* item : view->findChildren<QQuickItem*>(QStringLiteral("row")))
            if (item->isVisible())
                shown.append(item->property("row").toInt());
        std::sort(shown.begin(), shown.end());
        QStringList words { QStringLiteral("delegates") };
        for (int row : shown)
            words.append(QString::number(row));
        std::printf("%s\n", qPrintable(words.join(QLatin1Char(' '))));
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    // The plug-in sends what it releases to the program's deletion thread, as in the program.
    ulvo::GarbageCollection garbage(kGarbageDelayMs);
    garbage.publishOn(&application);
    QStringList arguments = application.arguments();
    if (arguments.size() < 2)
        return usage(QStringLiteral("no command"));
    const QString command = arguments.takeAt(1);
    if (command == QLatin1String("tree"))
        return runTree(arguments);
    return usage(QStringLiteral("unknown command \"%1\"").arg(command));
}
