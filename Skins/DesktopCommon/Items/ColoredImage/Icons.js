.pragma library

// The skin's glyphs: SVG path data in a 24 x 24 box, filled even-odd in one
// colour (ColoredImage draws them at any size).
var paths = {
    "search": "M10 3a7 7 0 1 0 4.2 12.6l5.1 5.1 1.4-1.4-5.1-5.1A7 7 0 0 0 10 3zm0 2a5 5 0 1 1 0 10a5 5 0 0 1 0-10z",
    "close": "M6.4 5L5 6.4l5.6 5.6L5 17.6L6.4 19l5.6-5.6l5.6 5.6l1.4-1.4l-5.6-5.6L19 6.4L17.6 5L12 10.6z",
    "eject": "M5 17h14v2H5zM12 5l7 10H5z",
    "chevronRight": "M9 6l6 6l-6 6l-1.4-1.4l4.6-4.6l-4.6-4.6z",
    "chevronDown": "M6 9l6 6l6-6l-1.4-1.4L12 12.2L7.4 7.6z",
    "sortUp": "M12 7l5 7H7z",
    "sortDown": "M7 10h10l-5 7z",
    "folder": "M3 5h7l2 2h9v12H3z",
    "playlist": "M3 6h12v2H3zm0 4h12v2H3zm0 4h8v2H3zm14-8h4v2h-2v8a3 3 0 1 1-2-2.8z",
    "crate": "M3 7l9-4l9 4v11l-9 4l-9-4zm2 2.2v7.5l6 2.7v-7.5zm14 0l-6 2.7v7.5l6-2.7z",
    "collection": "M12 2a10 10 0 1 0 0 20a10 10 0 0 0 0-20zm0 7a3 3 0 1 1 0 6a3 3 0 0 1 0-6z",
    "history": "M12 2a10 10 0 1 0 0 20a10 10 0 0 0 0-20zm0 2a8 8 0 1 1 0 16a8 8 0 0 1 0-16zm-1 3h2v4.4l3.8 2.2l-1 1.7L11 12.6z",
    "prepare": "M3 5h14v2H3zm0 5h14v2H3zm0 5h8v2H3zm11 0h3v-3h2v3h3v2h-3v3h-2v-3h-3z",
    "drive": "M7 2h10v8h2v12H5V10h2zm2 2v6h6V4zm1 1h1.5v2H10zm3.5 0H15v2h-1.5z",
    "library": "M4 4h4v16H4zm6 0h4v16h-4zm5.5 1.2l3.9-1l3.8 15.5l-3.9 1z",
    "music": "M9 3h11v4h-9v10a3 3 0 1 1-2-2.8z",
    "preferences": "M4 6h10v2H4zm14 0h2v2h-2zm-3-2h2v6h-2zM4 16h4v2H4zm8 0h8v2h-8zm-3-2h2v6H9z",
    "plus": "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z",
    "check": "M9 16.2L4.8 12l-1.4 1.4L9 19L21 7l-1.4-1.4z",
    "star": "M12 2.5l2.9 6.6l7.1.6l-5.4 4.7l1.6 7L12 17.7l-6.2 3.7l1.6-7L2 9.7l7.1-.6z",
    "warning": "M12 2L1 21h22zm-1 7h2v6h-2zm0 8h2v2h-2z",
    "analysed": "M3 10h2v4H3zm4-4h2v12H7zm4-3h2v18h-2zm4 5h2v8h-2zm4 3h2v2h-2z",
    "file": "M6 2h8l5 5v15H6zm8 1.5V8h4.5z",
    "jobs": "M4 5h2v2H4zm4 0h12v2H8zM4 11h2v2H4zm4 0h12v2H8zM4 17h2v2H4zm4 0h12v2H8z",
    "filter": "M3 5h18l-7 8v6l-4 2v-8z",
    "columns": "M3 5h18v14H3zm2 2v10h4V7zm6 0v10h2V7zm4 0v10h4V7z",
    "deck": "M12 2a10 10 0 1 0 0 20a10 10 0 0 0 0-20zm0 8a2 2 0 1 1 0 4a2 2 0 0 1 0-4z",
    "export": "M11 3h2v10.2l3.6-3.6L18 11l-6 6l-6-6l1.4-1.4l3.6 3.6zM4 19h16v2H4z",
    "import": "M11 21h2V10.8l3.6 3.6L18 13l-6-6l-6 6l1.4 1.4l3.6-3.6zM4 3h16v2H4z"
}

function path(name) {
    return paths.hasOwnProperty(name) ? paths[name] : ""
}
