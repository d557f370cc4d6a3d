// Folds the range around its centre: 0 and 1 give 1, 0.5 gives 0.
import QtQuick 2.0

QtObject {
    function transformValue(value) {
        return value > 0.5 ? (value - 0.5) * 2 : (0.5 - value) * 2
    }
}
