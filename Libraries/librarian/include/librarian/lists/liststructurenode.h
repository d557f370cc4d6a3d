#pragma once
// The lists of one list type as the list browser shows them: a tree whose
// root stands for the type and holds no list, and whose other nodes each
// hold one list and the nodes of the lists inside it.
//
// Design notes:
// - A node owns its children; destroying the root destroys the tree and
//   gives up every list record it held.
// - A node is told its parent when it is made and becomes a child only by
//   addChildNode; the builder does both.

#include "librarian/listtype.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace librarian
{

class List;

class ListStructureNode
{
public:
    // The deepest level a tree is built to (the root's children are level
    // 1): lists chained further below, as a crafted library can hold, are
    // left out, so the walks over a tree stay within a thread's stack.
    static constexpr int kMaxDepth = 256;

    // A root: no list, no children, no parent.
    ListStructureNode() = default;
    // A node for the list below `parent`; it does not add itself there.
    ListStructureNode(std::shared_ptr<List> list, ListStructureNode* parent);
    virtual ~ListStructureNode() = default;
    ListStructureNode(const ListStructureNode&) = delete;
    ListStructureNode& operator=(const ListStructureNode&) = delete;

    // Appends the child and owns it; a node already among the children is
    // left as it is. Returns the child.
    ListStructureNode* addChildNode(std::unique_ptr<ListStructureNode> child);
    unsigned long getNumberOfChildNodes() const { return static_cast<unsigned long>(_children.size()); }
    // Null when the index is not less than the number of children.
    ListStructureNode* getChild(unsigned long index);
    const ListStructureNode* getChild(unsigned long index) const;
    ListStructureNode* getParent() const { return _parent; }
    // The number of parents above the node (0 for a root).
    int depth() const;
    // Whether a child has exactly this title (case-sensitive, untrimmed; a
    // child without list has the empty title): the title its list had when
    // it was added. Constant time, so a level of thousands of lists is
    // built in linear time.
    bool hasChild(const std::string& title) const;

    const std::shared_ptr<List>& getList() const { return _list; }
    std::string getTitle() const;
    std::string getPath() const;
    // -1 without a list.
    long long getId() const;
    // 0 without a list.
    EListType getListType() const;
    bool isFolder() const;
    int getTrackCount() const;
    int getOrdering() const;
    // The library-wide id of the list; -1 without a list or a live library.
    long long getUniqueId() const;

private:
    std::shared_ptr<List> _list;
    std::vector<std::unique_ptr<ListStructureNode>> _children;
    // The children's titles, for the look-ups above.
    std::unordered_multiset<std::string> _childTitles;
    ListStructureNode* _parent = nullptr;
    // The node whose children hold this one (set by addChildNode).
    const ListStructureNode* _owner = nullptr;
};

} // namespace librarian
