#pragma once
// The tree of named nodes that the state tree's nodes and the sound engine's
// host objects are built from. A node has an id, a parent and an ordered list
// of children; its path is the slash-joined chain of ids from the top.
//
// Nodes never own each other: removing or destroying a node leaves its
// children alive, with a null parent.

#include <list>
#include <string>

namespace ulvo
{

// Root of the node interfaces.
class IObject
{
public:
    virtual ~IObject() = default;
};

class INode : public IObject
{
public:
    // A named attribute of a node, owned by the node that hands it out.
    class IAttribute : public IObject
    {
    };

    virtual INode* parentNode() = 0;
    // Stores the parent pointer only; the parent's child list is not touched.
    virtual void setParentNode(INode* parent) = 0;
    virtual std::string path() const = 0;
    virtual std::string id() const = 0;
    // Whether the node's id is `id` (without a copy of it where it can).
    virtual bool hasId(const std::string& id) const { return this->id() == id; }
    virtual void setId(const std::string& id) = 0;
    virtual void addChildNode(INode* child) = 0;
    virtual bool removeChildNode(INode* child) = 0;
    virtual bool removeChildNode(const std::string& id) = 0;
    virtual bool hasChildNode(const std::string& id) = 0;
    virtual INode* firstChildNode(const std::string& id) = 0;
    virtual std::list<INode*> childNodes(const std::string& id) = 0;
    virtual std::list<IAttribute*> attributes() = 0;
    virtual IAttribute* attribute(const std::string& name) = 0;
    virtual bool hasAttribute(const std::string& name) = 0;
    // Non-empty id: appends the children with that id. Empty id: `out`
    // becomes a copy of all children.
    virtual void getChildNodes(std::list<INode*>& out, const std::string& id) = 0;
    virtual bool removeAllChildNodes() = 0;
};

class Node : public INode
{
public:
    // Adds itself to `parent` (through the parent's virtual addChildNode)
    // when `addToParent` is set; the parent pointer is stored either way.
    Node(INode* parent, bool addToParent);
    // Leaves the parent's list and releases every child (their parent becomes null).
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    INode* parentNode() override;
    void setParentNode(INode* parent) override;
    std::string path() const override;
    std::string id() const override;
    bool hasId(const std::string& id) const override { return m_id == id; }
    void setId(const std::string& id) override;
    // Appends without a duplicate check; the child's parent is not changed.
    void addChildNode(INode* child) override;
    bool removeChildNode(INode* child) override;
    bool removeChildNode(const std::string& id) override;
    bool hasChildNode(const std::string& id) override;
    // Whether `child` is one of this node's children (no copy of the list).
    bool isChildNode(const INode* child) const;
    INode* firstChildNode(const std::string& id) override;
    std::list<INode*> childNodes(const std::string& id) override;
    std::list<IAttribute*> attributes() override;
    IAttribute* attribute(const std::string& name) override;
    bool hasAttribute(const std::string& name) override;
    void getChildNodes(std::list<INode*>& out, const std::string& id) override;
    bool removeAllChildNodes() override;

private:
    std::list<INode*> m_children;
    INode* m_parent = nullptr;
    std::string m_id;
};

} // namespace ulvo
