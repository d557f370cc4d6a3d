#pragma once
// Resolves relative slash paths against a root node. Segments name children
// by id (exact byte comparison); "." stays, ".." goes to the parent. A
// leading slash does not jump anywhere: every path is relative to the root.

#include "ulvo/node.h"

#include <list>
#include <string>

namespace ulvo
{

class NodeParser
{
public:
    explicit NodeParser(INode* root);

    // The first node the path leads to, or null.
    INode* firstNodeFromPath(std::string path);
    // Every node the path leads to, following each child that shares an id;
    // a node reached more than once is listed once, where it first appears.
    std::list<INode*> nodesFromPath(std::string path);
    // The attribute named by the last segment on the node named by the rest.
    INode::IAttribute* firstAttributeFromPath(std::string path);
    std::list<INode::IAttribute*> attributesFromPath(std::string path);
    // The ids from the root down to `node`, each followed by "/" ("a/b/");
    // empty for the root itself and for null.
    std::string getNodePath(INode* node);

private:
    INode* m_root;
};

} // namespace ulvo
