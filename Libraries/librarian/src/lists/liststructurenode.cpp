// The in-memory tree of the lists of one type.
#include "librarian/lists/liststructurenode.h"

#include "librarian/database.h"
#include "librarian/lists/list.h"

#include <algorithm>

namespace librarian
{

ListStructureNode::ListStructureNode(std::shared_ptr<List> list, ListStructureNode* parent)
    : _list(std::move(list))
    , _parent(parent)
{
}

int ListStructureNode::depth() const
{
    int parents = 0;
    for (const ListStructureNode* node = _parent; node; node = node->_parent)
        ++parents;
    return parents;
}

ListStructureNode* ListStructureNode::addChildNode(std::unique_ptr<ListStructureNode> child)
{
    ListStructureNode* const node = child.get();
    if (!node)
        return node;
    if (node->_owner == this) {
        child.release(); // Already owned here.
        return node;
    }
    node->_owner = this;
    _childTitles.insert(node->getTitle());
    _children.push_back(std::move(child));
    return node;
}

ListStructureNode* ListStructureNode::getChild(unsigned long index)
{
    return index < _children.size() ? _children[index].get() : nullptr;
}

const ListStructureNode* ListStructureNode::getChild(unsigned long index) const
{
    return index < _children.size() ? _children[index].get() : nullptr;
}

bool ListStructureNode::hasChild(const std::string& title) const
{
    return _childTitles.count(title) != 0;
}

std::string ListStructureNode::getTitle() const
{
    return _list ? _list->getTitle() : std::string();
}

std::string ListStructureNode::getPath() const
{
    return _list ? _list->getPath() : std::string();
}

long long ListStructureNode::getId() const
{
    return _list ? _list->getId() : Database::kInvalidListId;
}

EListType ListStructureNode::getListType() const
{
    return _list ? _list->getType() : static_cast<EListType>(0);
}

bool ListStructureNode::isFolder() const
{
    return _list && _list->isFolder();
}

int ListStructureNode::getTrackCount() const
{
    return _list ? _list->_trackCount.getValue() : 0;
}

int ListStructureNode::getOrdering() const
{
    return _list ? _list->_ordering.getValue() : 0;
}

long long ListStructureNode::getUniqueId() const
{
    if (!_list)
        return Database::kInvalidListId;
    const std::shared_ptr<Database> database = _list->getDatabase();
    if (!database)
        return Database::kInvalidListId;
    return database->convertIdToUniqueListId(_list->getId(), _list->getType());
}

} // namespace librarian
