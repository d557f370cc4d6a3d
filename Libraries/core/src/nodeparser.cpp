#include "ulvo/nodeparser.h"

#include <unordered_set>
#include <vector>

namespace ulvo
{

namespace
{

// One step of a path from `node`; null when it leads nowhere.
INode* step(INode* node, const std::string& segment)
{
    if (segment == ".")
        return node;
    if (segment == "..")
        return node->parentNode();
    return node->firstChildNode(segment);
}

std::vector<std::string> splitAtSlashes(const std::string& path)
{
    std::vector<std::string> segments;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        const std::string::size_type slash = path.find('/', start);
        const std::string::size_type end = slash == std::string::npos ? path.size() : slash;
        segments.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return segments;
}

// Keeps the first occurrence of every node. Paths that go down into children
// sharing an id and back up ("a/../a/../") would otherwise double the list at
// every step.
void mergeRepeatedNodes(std::list<INode*>& nodes)
{
    std::unordered_set<INode*> seen;
    seen.reserve(nodes.size());
    for (auto it = nodes.begin(); it != nodes.end();) {
        if (seen.insert(*it).second)
            ++it;
        else
            it = nodes.erase(it);
    }
}

} // namespace

NodeParser::NodeParser(INode* root)
    : m_root(root)
{
}

INode* NodeParser::firstNodeFromPath(std::string path)
{
    INode* current = m_root;
    if (!current)
        return nullptr;
    std::string segment;
    for (const char c : path) {
        if (c != '/') {
            segment += c;
            continue;
        }
        // Empty segments (leading, trailing, doubled slashes) are skipped.
        if (!segment.empty()) {
            current = step(current, segment);
            if (!current)
                return nullptr;
            segment.clear();
        }
    }
    if (segment.empty())
        return current;
    return step(current, segment);
}

std::list<INode*> NodeParser::nodesFromPath(std::string path)
{
    std::list<INode*> current;
    if (!m_root)
        return current;
    current.push_back(m_root);
    for (const std::string& segment : splitAtSlashes(path)) {
        // Empty segments are skipped here too, so both lookups agree on a
        // leading or doubled slash.
        if (segment.empty() || segment == ".")
            continue;
        std::list<INode*> next;
        if (segment == "..") {
            for (INode* node : current) {
                if (INode* parent = node->parentNode())
                    next.push_back(parent);
            }
        } else {
            // First matches in node order, then the further matches, those of
            // later nodes first.
            std::list<std::list<INode*>> setAside;
            for (INode* node : current) {
                std::list<INode*> matches;
                node->getChildNodes(matches, segment);
                if (matches.empty())
                    continue;
                next.push_back(matches.front());
                matches.pop_front();
                setAside.push_front(std::move(matches));
            }
            for (std::list<INode*>& further : setAside)
                next.splice(next.end(), further);
        }
        mergeRepeatedNodes(next);
        current.swap(next);
        if (current.empty())
            break;
    }
    return current;
}

INode::IAttribute* NodeParser::firstAttributeFromPath(std::string path)
{
    const std::string::size_type slash = path.rfind('/');
    INode* node = slash == std::string::npos ? m_root : firstNodeFromPath(path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return node ? node->attribute(name) : nullptr;
}

std::list<INode::IAttribute*> NodeParser::attributesFromPath(std::string path)
{
    const std::string::size_type slash = path.rfind('/');
    std::list<INode*> nodes;
    if (slash == std::string::npos) {
        if (m_root)
            nodes.push_back(m_root);
    } else {
        nodes = nodesFromPath(path.substr(0, slash));
    }
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::list<INode::IAttribute*> result;
    for (INode* node : nodes) {
        if (INode::IAttribute* found = node->attribute(name))
            result.push_back(found);
    }
    return result;
}

std::string NodeParser::getNodePath(INode* node)
{
    std::string result;
    while (node && node != m_root) {
        result = node->id() + "/" + result;
        node = node->parentNode();
    }
    return result;
}

} // namespace ulvo
