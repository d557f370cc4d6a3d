.pragma library

// The colours of the 24 musical keys, by the script root's key index.
var colors = ["#682163", "#e250d4", "#6444b2", "#9c6bdb", "#1765a5", "#539cf4",
    "#306275", "#0bc2e0", "#216d6d", "#24eae4", "#0d7c57", "#53eab3", "#06843c", "#01e771", "#476807",
    "#89d10b", "#a88a0f", "#fcd73f", "#9e5116", "#f78d46", "#aa3727", "#ed572f", "#9e2d2d", "#ea3d3d"]

// The colour of key index `index`; transparent outside the 24 keys.
function forIndex(index) {
    return index >= 0 && index < colors.length ? colors[index] : "transparent"
}
