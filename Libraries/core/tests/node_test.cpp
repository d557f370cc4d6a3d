#include "ulvo/interfacecomponent.h"
#include "ulvo/node.h"
#include "ulvo/nodeparser.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using ulvo::INode;
using ulvo::Node;
using ulvo::NodeParser;

namespace
{

class NamedNode : public Node
{
public:
    NamedNode(INode* parent, const std::string& id)
        : Node(parent, true)
    {
        setId(id);
    }
};

// A node that hands out attributes by name.
class AttributeNode : public NamedNode
{
public:
    struct Attribute : INode::IAttribute {
        std::string name;
    };

    AttributeNode(INode* parent, const std::string& id, std::vector<std::string> names)
        : NamedNode(parent, id)
    {
        for (const std::string& name : names) {
            auto attribute = std::make_unique<Attribute>();
            attribute->name = name;
            m_attributes[name] = std::move(attribute);
        }
    }
    IAttribute* attribute(const std::string& name) override
    {
        const auto it = m_attributes.find(name);
        return it == m_attributes.end() ? nullptr : it->second.get();
    }

private:
    std::map<std::string, std::unique_ptr<Attribute>> m_attributes;
};

} // namespace

TEST(Node, PathJoinsIdsFromTheTopAndSkipsEmptyIds)
{
    Node top(nullptr, false);
    NamedNode a(&top, "a");
    NamedNode b(&a, "b");
    NamedNode unnamed(&b, "");
    NamedNode c(&unnamed, "c");
    EXPECT_EQ(top.path(), "");
    EXPECT_EQ(a.path(), "/a");
    EXPECT_EQ(b.path(), "/a/b");
    EXPECT_EQ(unnamed.path(), "/a/b");
    EXPECT_EQ(c.path(), "/a/b/c");

    NamedNode engine(nullptr, "Engine");
    EXPECT_EQ(engine.path(), "/Engine");
}

TEST(Node, ConstructionAddsToTheParentOnlyWhenAsked)
{
    Node parent(nullptr, false);
    Node added(&parent, true);
    Node notAdded(&parent, false);
    EXPECT_EQ(parent.childNodes("").size(), 1u);
    EXPECT_EQ(added.parentNode(), &parent);
    EXPECT_EQ(notAdded.parentNode(), &parent);
}

TEST(Node, ChildLookupsFollowInsertionOrder)
{
    Node root(nullptr, false);
    NamedNode x1(&root, "x");
    NamedNode y(&root, "y");
    NamedNode x2(&root, "x");
    EXPECT_TRUE(root.hasChildNode("x"));
    EXPECT_FALSE(root.hasChildNode("z"));
    EXPECT_EQ(root.firstChildNode("x"), &x1);
    EXPECT_EQ(root.firstChildNode("z"), nullptr);
    EXPECT_EQ(root.childNodes("x"), (std::list<INode*> { &x1, &x2 }));
    EXPECT_EQ(root.childNodes(""), (std::list<INode*> { &x1, &y, &x2 }));
}

TEST(Node, GetChildNodesAppendsForAnIdAndReplacesForAll)
{
    Node root(nullptr, false);
    NamedNode a(&root, "a");
    NamedNode b(&root, "b");
    Node other(nullptr, false);

    std::list<INode*> list { &other };
    root.getChildNodes(list, "b");
    EXPECT_EQ(list, (std::list<INode*> { &other, &b }));
    root.getChildNodes(list, "");
    EXPECT_EQ(list, (std::list<INode*> { &a, &b }));
}

TEST(Node, RemovingChildren)
{
    Node root(nullptr, false);
    NamedNode a(&root, "a");
    NamedNode b1(&root, "b");
    NamedNode b2(&root, "b");
    Node stranger(nullptr, false);

    EXPECT_FALSE(root.removeChildNode(&stranger));
    EXPECT_FALSE(root.removeChildNode(std::string("missing")));
    EXPECT_EQ(root.childNodes("").size(), 3u);

    EXPECT_TRUE(root.removeChildNode(std::string("b")));
    EXPECT_EQ(b1.parentNode(), nullptr);
    EXPECT_EQ(b2.parentNode(), &root);
    EXPECT_EQ(root.childNodes(""), (std::list<INode*> { &a, &b2 }));

    EXPECT_TRUE(root.removeChildNode(&a));
    EXPECT_EQ(a.parentNode(), nullptr);
    EXPECT_TRUE(root.removeAllChildNodes());
    EXPECT_TRUE(root.childNodes("").empty());
    EXPECT_EQ(b2.parentNode(), nullptr);
}

TEST(Node, DestroyingAParentLeavesItsChildrenAliveWithoutParent)
{
    auto parent = std::make_unique<NamedNode>(nullptr, "p");
    NamedNode child(parent.get(), "c");
    EXPECT_EQ(child.path(), "/p/c");
    parent.reset();
    EXPECT_EQ(child.parentNode(), nullptr);
    EXPECT_EQ(child.path(), "/c");
}

TEST(Node, DestroyingAChildRemovesItFromItsParent)
{
    NamedNode parent(nullptr, "p");
    auto child = std::make_unique<NamedNode>(&parent, "c");
    NamedNode sibling(&parent, "s");
    child.reset();
    EXPECT_EQ(parent.childNodes(""), (std::list<INode*> { &sibling }));
}

TEST(Node, BaseNodeHasNoAttributes)
{
    Node node(nullptr, false);
    EXPECT_TRUE(node.attributes().empty());
    EXPECT_EQ(node.attribute("x"), nullptr);
    EXPECT_FALSE(node.hasAttribute("x"));
}

// The tree used by the path tables: root with children a (twice) and b;
// the first a has children c and x; the second a has x (twice).
struct NodeParserTest : ::testing::Test {
    NamedNode root { nullptr, "" };
    NamedNode a1 { &root, "a" };
    NamedNode b { &root, "b" };
    NamedNode a2 { &root, "a" };
    NamedNode c { &a1, "c" };
    NamedNode x11 { &a1, "x" };
    NamedNode x21 { &a2, "x" };
    NamedNode x22 { &a2, "x" };
    NodeParser parser { &root };
};

TEST_F(NodeParserTest, FirstNodeFromPath)
{
    const struct {
        const char* path;
        INode* expected;
    } cases[] = {
        { "", &root }, { "/", &root }, { ".", &root }, { "a", &a1 }, { "/a", &a1 }, { "a/c", &c }, { "a//c/", &c },
        { "./a/./c", &c }, { "a/c/..", &a1 }, { "a/../a", &a1 }, { "a/../b", &b }, { "a/x", &x11 }, { "..", nullptr },
        { "../a", nullptr }, { "missing", nullptr }, { "a/missing/c", nullptr }, { "A", nullptr }, // case-sensitive
    };
    for (const auto& entry : cases)
        EXPECT_EQ(parser.firstNodeFromPath(entry.path), entry.expected) << "path: " << entry.path;
}

TEST_F(NodeParserTest, FirstNodeFromPathStartsAtTheRootBelowTheTop)
{
    NodeParser fromA(&a1);
    EXPECT_EQ(fromA.firstNodeFromPath("c"), &c);
    EXPECT_EQ(fromA.firstNodeFromPath("/c"), &c);
    EXPECT_EQ(fromA.firstNodeFromPath("../b"), &b);
    EXPECT_EQ(NodeParser(nullptr).firstNodeFromPath("a"), nullptr);
}

TEST_F(NodeParserTest, NodesFromPathFollowsEveryMatch)
{
    const struct {
        const char* path;
        std::list<INode*> expected;
    } cases[] = {
        { "", { &root } },
        { "a", { &a1, &a2 } },
        { "b", { &b } },
        // First matches in node order, then further matches of later nodes first.
        { "a/x", { &x11, &x21, &x22 } },
        { "a/c", { &c } },
        // A node reached twice is listed once.
        { "a/x/..", { &a1, &a2 } },
        { "a/..", { &root } },
        { "/a//c/", { &c } },
        { "a/./c", { &c } },
        { "..", {} },
        { "missing/x", {} },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(parser.nodesFromPath(entry.path), entry.expected) << "path: " << entry.path;
}

TEST(NodeParser, SetAsideMatchesOfLaterNodesComeFirst)
{
    NamedNode root(nullptr, "");
    NamedNode first(&root, "n");
    NamedNode second(&root, "n");
    NamedNode a1(&first, "k"), a2(&first, "k"), a3(&first, "k");
    NamedNode b1(&second, "k"), b2(&second, "k");
    NodeParser parser(&root);
    EXPECT_EQ(parser.nodesFromPath("n/k"), (std::list<INode*> { &a1, &b1, &b2, &a2, &a3 }));
}

TEST(NodeParser, PathsThroughSharedIdsStayLinear)
{
    // Two children share an id: every "a/.." step would double the list.
    NamedNode root(nullptr, "");
    NamedNode first(&root, "a");
    NamedNode second(&root, "a");
    NamedNode leaf(&second, "b");
    NodeParser parser(&root);
    std::string path;
    for (int i = 0; i < 30; ++i)
        path += "a/../";
    EXPECT_EQ(parser.nodesFromPath(path), (std::list<INode*> { &root }));
    EXPECT_EQ(parser.nodesFromPath(path + "a"), (std::list<INode*> { &first, &second }));
    EXPECT_EQ(parser.nodesFromPath(path + "a/b"), (std::list<INode*> { &leaf }));
}

TEST(NodeParser, AttributesFromPath)
{
    NamedNode root(nullptr, "");
    AttributeNode top(&root, "t", { "gain" });
    AttributeNode d1(&top, "d", { "gain", "pan" });
    AttributeNode d2(&top, "d", { "gain" });
    AttributeNode rootLevel(nullptr, "", { "volume" });
    NodeParser parser(&root);

    auto* gain = parser.firstAttributeFromPath("t/d/gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain, d1.attribute("gain"));
    EXPECT_EQ(parser.firstAttributeFromPath("t/gain"), top.attribute("gain"));
    EXPECT_EQ(parser.firstAttributeFromPath("t/d/missing"), nullptr);
    EXPECT_EQ(parser.firstAttributeFromPath("x/d/gain"), nullptr);

    EXPECT_EQ(parser.attributesFromPath("t/d/gain"),
        (std::list<INode::IAttribute*> { d1.attribute("gain"), d2.attribute("gain") }));
    EXPECT_EQ(parser.attributesFromPath("t/d/pan"), (std::list<INode::IAttribute*> { d1.attribute("pan") }));

    NodeParser atRootLevel(&rootLevel);
    EXPECT_EQ(atRootLevel.firstAttributeFromPath("volume"), rootLevel.attribute("volume"));
    EXPECT_EQ(
        atRootLevel.attributesFromPath("volume"), (std::list<INode::IAttribute*> { rootLevel.attribute("volume") }));
}

TEST_F(NodeParserTest, GetNodePath)
{
    EXPECT_EQ(parser.getNodePath(&c), "a/c/");
    EXPECT_EQ(parser.getNodePath(&a2), "a/");
    EXPECT_EQ(parser.getNodePath(&root), "");
    EXPECT_EQ(parser.getNodePath(nullptr), "");

    // A node outside the root's subtree gives the ids up to its top.
    NodeParser fromB(&b);
    EXPECT_EQ(fromB.getNodePath(&c), "/a/c/"); // the top's empty id adds a lone "/"
}

TEST(InterfaceComponent, AnswersForItsOwnIdOnly)
{
    ulvo::CInterfaceComponent component(5);
    EXPECT_EQ(component.getInterface(5), &component);
    EXPECT_EQ(component.getInterface(6), nullptr);
    EXPECT_EQ(component.getUID(), 5);
    EXPECT_FALSE(component.addInterface(&component));
    EXPECT_FALSE(component.removeInterface(5));

    EXPECT_TRUE(component.isRootComponent());
    ulvo::CInterfaceComponent parent(1);
    component.setParentComponent(&parent);
    EXPECT_FALSE(component.isRootComponent());
    component.setParentComponent(&component);
    EXPECT_TRUE(component.isRootComponent());

    component.setInterfaceUID(7);
    EXPECT_EQ(component.getInterface(7), &component);
}
