.pragma library

// The track list's columns: the model role each shows, its title, width,
// the cell kind that draws it, whether it is shown at first and the order a
// first click on its header sorts by (0 ascending, 1 descending);
// `onlyInLists` columns show only for playlists and history lists.
var columns = [
    { role: "analyzed", title: "", width: 26, cell: "analyzed", shown: true, order: 1, fixed: true },
    { role: "playOrder", title: "#", width: 40, cell: "number", shown: true, order: 0, onlyInLists: true },
    { role: "song", title: "Title", width: 250, cell: "text", shown: true, order: 0 },
    { role: "artist", title: "Artist", width: 170, cell: "text", shown: true, order: 0 },
    { role: "bpm", title: "BPM", width: 56, cell: "number", shown: true, order: 0 },
    { role: "key", title: "Key", width: 52, cell: "key", shown: true, order: 0 },
    { role: "length", title: "Length", width: 60, cell: "number", shown: true, order: 0 },
    { role: "genre", title: "Genre", width: 120, cell: "text", shown: true, order: 0 },
    { role: "rating", title: "Rating", width: 78, cell: "rating", shown: true, order: 1 },
    { role: "dateImported", title: "Added", width: 86, cell: "text", shown: true, order: 1 },
    { role: "album", title: "Album", width: 150, cell: "text", shown: true, order: 0 },
    { role: "year", title: "Year", width: 50, cell: "number", shown: false, order: 1 },
    { role: "label", title: "Label", width: 120, cell: "text", shown: false, order: 0 },
    { role: "comment", title: "Comment", width: 160, cell: "text", shown: false, order: 0 },
    { role: "composer", title: "Composer", width: 120, cell: "text", shown: false, order: 0 },
    { role: "remixer", title: "Remixer", width: 120, cell: "text", shown: false, order: 0 },
    { role: "track", title: "Track No.", width: 60, cell: "number", shown: false, order: 0 },
    { role: "timeLastPlayed", title: "Last Played", width: 110, cell: "text", shown: false, order: 1 },
    { role: "filename", title: "File Name", width: 180, cell: "text", shown: false, order: 0 },
    { role: "drive", title: "Drive", width: 100, cell: "text", shown: false, order: 0 }
]

// The selection flags of QItemSelectionModel the list uses.
var kClear = 0x0001
var kSelect = 0x0002
var kToggle = 0x0008
var kRows = 0x0020
var kClearAndSelect = kClear | kSelect | kRows

// The prepare list's few columns.
var compact = [
    { role: "song", title: "Title", width: 86, cell: "text", shown: true, order: 0 },
    { role: "artist", title: "Artist", width: 50, cell: "text", shown: true, order: 0 },
    { role: "bpm", title: "BPM", width: 34, cell: "number", shown: true, order: 0, fixed: true },
    { role: "key", title: "Key", width: 40, cell: "key", shown: true, order: 0, fixed: true }
]
