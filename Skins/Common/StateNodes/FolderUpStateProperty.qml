import QtQuick 2.0

// "FolderUp": triggered to go one folder up in the focused list.
MoveToNextFocusAreaStateProperty {
    name: "FolderUp"
}
