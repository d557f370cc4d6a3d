#pragma once
// The browser's list trees, file browser and prepare list live in the program
// above this library. The devices controller shows the current drive's part of
// each and routes a click on a list through this small view of them.

#include "ulvo/refcounted.h"

#include <QModelIndex>
#include <QString>
#include <QVariant>

class ListsModel;
class QAbstractItemModel;

class DeviceLists
{
public:
    enum class Tree { Crates, Playlists, Historylists, SeratoCrates, TraktorNml, RekordBoxXml };
    static constexpr int kNumberOfTrees = 6;

    virtual ~DeviceLists() = default;
    // The tree's list model; null without the tree.
    virtual ulvo::refptr<ListsModel> model(Tree tree) const = 0;
    // Hands a click on `index` to the tree, with the source view it opens;
    // false without the tree.
    virtual bool select(Tree tree, const QVariant& index, int sourceViewIndex) = 0;
    // Whether the item is a drive's top item of the tree (false without it).
    virtual bool isIndexDeviceRootList(Tree tree, const QVariant& index) const = 0;
    // Whether the item's drive can be ejected (false without the tree).
    virtual bool isEjectable(Tree tree, const QVariant& index) const = 0;
    // The file browser's model; null without the browser.
    virtual QAbstractItemModel* filesModel() const = 0;
    // Roots the file browser at `path` and returns the root's index; an empty
    // path resets it (invalid index).
    virtual QModelIndex setFilesRoot(const QString& path) = 0;
    // Reads the tree's lists again (nothing without the tree).
    virtual void reReadStructure(Tree tree) = 0;
    // The prepare list follows the current drive (empty: none).
    virtual void preparelistDeviceChanged(const QString& devicePath) = 0;
};
