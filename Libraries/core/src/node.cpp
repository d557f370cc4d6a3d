#include "ulvo/node.h"

#include <algorithm>

namespace ulvo
{

Node::Node(INode* parent, bool addToParent)
{
    if (parent && addToParent)
        parent->addChildNode(this);
    m_parent = parent;
}

Node::~Node()
{
    if (m_parent)
        m_parent->removeChildNode(this);
    Node::removeAllChildNodes();
}

INode* Node::parentNode()
{
    return m_parent;
}

void Node::setParentNode(INode* parent)
{
    m_parent = parent;
}

std::string Node::path() const
{
    std::string result = m_parent ? m_parent->path() : std::string();
    if (!m_id.empty()) {
        result += '/';
        result += m_id;
    }
    return result;
}

std::string Node::id() const
{
    return m_id;
}

void Node::setId(const std::string& id)
{
    m_id = id;
}

void Node::addChildNode(INode* child)
{
    m_children.push_back(child);
}

bool Node::removeChildNode(INode* child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    if (child)
        child->setParentNode(nullptr);
    m_children.erase(it);
    return true;
}

bool Node::removeChildNode(const std::string& id)
{
    const auto it
        = std::find_if(m_children.begin(), m_children.end(), [&id](INode* child) { return child && child->hasId(id); });
    if (it == m_children.end())
        return false;
    (*it)->setParentNode(nullptr);
    m_children.erase(it);
    return true;
}

bool Node::hasChildNode(const std::string& id)
{
    if (id.empty())
        return !m_children.empty();
    return std::any_of(m_children.begin(), m_children.end(), [&id](INode* child) { return child && child->hasId(id); });
}

bool Node::isChildNode(const INode* child) const
{
    return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

INode* Node::firstChildNode(const std::string& id)
{
    std::list<INode*> found;
    getChildNodes(found, id);
    return found.empty() ? nullptr : found.front();
}

std::list<INode*> Node::childNodes(const std::string& id)
{
    std::list<INode*> found;
    getChildNodes(found, id);
    return found;
}

std::list<INode::IAttribute*> Node::attributes()
{
    return {};
}

INode::IAttribute* Node::attribute(const std::string&)
{
    return nullptr;
}

bool Node::hasAttribute(const std::string&)
{
    return false;
}

void Node::getChildNodes(std::list<INode*>& out, const std::string& id)
{
    if (id.empty()) {
        out = m_children;
        return;
    }
    for (INode* child : m_children) {
        if (child && child->hasId(id))
            out.push_back(child);
    }
}

bool Node::removeAllChildNodes()
{
    const std::list<INode*> children = m_children;
    for (INode* child : children)
        removeChildNode(child);
    return true;
}

} // namespace ulvo
