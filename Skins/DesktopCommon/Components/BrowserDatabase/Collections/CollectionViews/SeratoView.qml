import QtQuick 2.5

// The crates of the Serato library, read only.
ListTreeView {
    objectName: "seratoView"
    kind: "foreign"
    rootIcon: "library"
    controller: Vantor.librarianController ? Vantor.librarianController.seratoCratesController : null
}
