import QtQuick 2.5

// The history lists: what was played in each session.
ListTreeView {
    objectName: "historyView"
    showRoot: false
    kind: "history"
    rootIcon: "history"
    controller: Vantor.librarianController ? Vantor.librarianController.historylistsController : null
}
