import QtQuick 2.5

// The whole collection and its crates: the top item shows every track of the library (or of a drive).
ListTreeView {
    objectName: "cratesView"
    kind: "crate"
    rootIcon: "collection"
    controller: Vantor.librarianController ? Vantor.librarianController.cratesController : null
}
