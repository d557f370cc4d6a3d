#pragma once
// What the probe skins of the window's tests and benchmarks share: the QML
// function find(item, name), the first item named `name` at or below `item`
// (null when there is none).

#include <QByteArray>

namespace testsupport
{

inline QByteArray qmlFindFunction()
{
    return R"(    function find(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = find(item.children[i], name)
            if (found) return found
        }
        return null
    }
)";
}

} // namespace testsupport
