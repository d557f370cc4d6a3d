// Key and path texts from outside (tags, imported libraries, drives, mapping
// documents): musical key names and numbers, file paths and their
// private-use form, node paths through a tree whose children share ids,
// version texts and the numeric conversions of outside values.
#include "ulvo/formatting.h"
#include "ulvo/key.h"
#include "ulvo/node.h"
#include "ulvo/nodeparser.h"
#include "ulvo/pathutils.h"

#include "testsupport/fuzzinput.h"
#include "testsupport/fuzzqtapplication.h"

#include <memory>
#include <vector>

namespace
{

class NamedNode : public ulvo::Node
{
public:
    NamedNode(ulvo::INode* parent, const std::string& id)
        : ulvo::Node(parent, true)
    {
        setId(id);
    }
};

// A small tree in which siblings share ids: a, a, b below the root, and
// below each of those a, b, c, c.
struct Tree {
    Tree()
    {
        for (const char* id : { "a", "a", "b" }) {
            nodes.push_back(std::make_unique<NamedNode>(&root, id));
            ulvo::INode* parent = nodes.back().get();
            for (const char* childId : { "a", "b", "c", "c" })
                nodes.push_back(std::make_unique<NamedNode>(parent, childId));
        }
    }
    ~Tree()
    {
        // Children first: a node leaves its parent's list when it goes.
        while (!nodes.empty())
            nodes.pop_back();
    }
    NamedNode root { nullptr, "" };
    std::vector<std::unique_ptr<NamedNode>> nodes;
};

void keys(testsupport::FuzzInput& input)
{
    const QString text = input.takeText();
    const auto table = static_cast<Key::Table>(input.take<std::int8_t>());
    const auto format = static_cast<Key::Format>(input.take<std::int8_t>());
    const int index = input.take<std::int32_t>();
    Key::getCircleOfFifthsKeyIndex(text);
    Key::getIndex(text, table);
    Key::getPossibleIndicesAsStrings(text, format, table);
    Key::getPossibleIndicesAsStrings(text.toStdString(), format);
    for (int from = -1; from <= 3; ++from) {
        for (int to = -1; to <= 3; ++to) {
            const int translated
                = Key::translateIndex(index, static_cast<Key::Table>(from), static_cast<Key::Table>(to));
            // A key number leaves 0..23, but a normalized value read into
            // its own table is kept as stored (from 24 on it names a minor key).
            const bool kept = from == to && static_cast<Key::Table>(from) == Key::Normalized;
            if (from >= 0 && from <= 2 && to >= 0 && to <= 2 && !kept && (translated < -1 || translated > 23))
                __builtin_trap();
        }
    }
    Key::getTextualRepresentation(index, format, table);
    Key::isMajor(index, table);
    Key::fixKeyIndexOnOutOfRange(index);
    Key::getCompatibleIndices(index);
}

void paths(testsupport::FuzzInput& input)
{
    const std::string bytes = input.takeString(true);
    const QString text = QString::fromStdString(bytes);
    const std::string there = ulvoUtils::path::transformMacSpecificCharactersToUnicode(bytes);
    ulvoUtils::path::transformMacSpecificCharactersFromUnicode(there);
    ulvoUtils::path::transformMacSpecificCharactersToUnicodeInName(bytes);
    ulvoUtils::path::transformMacSpecificCharactersFromUnicode(
        ulvoUtils::path::transformMacSpecificCharactersToUnicode(text));
    ulvoUtils::path::lastPathElement(text);
    ulvoUtils::path::getRootFromPath(text);
    QString rest = text;
    for (int i = 0; i <= text.size() && !rest.isEmpty(); ++i)
        ulvoUtils::path::popFrontElement(rest);
}

void nodePaths(testsupport::FuzzInput& input)
{
    static Tree tree;
    const std::string path = input.takeString(true);
    ulvo::NodeParser parser(&tree.root);
    parser.firstNodeFromPath(path);
    if (parser.nodesFromPath(path).size() > tree.nodes.size() + 1)
        __builtin_trap(); // a node is listed twice
    parser.attributesFromPath(path);
    parser.firstAttributeFromPath(path);
    if (ulvo::INode* node = parser.firstNodeFromPath(path))
        parser.getNodePath(node);
}

void numbers(testsupport::FuzzInput& input)
{
    const QString a = input.takeText();
    const QString b = input.takeText();
    ulvoUtils::compare::versionVectorFromString(a);
    ulvoUtils::compare::compareVersions(a, b);
    const double x = input.take<double>();
    const float f = input.take<float>();
    const int seconds = input.take<std::int32_t>();
    ulvoUtils::conversion::saturatedInt(x);
    ulvoUtils::data::floatToInt(f);
    ulvoUtils::data::floatToUChar(f);
    ulvoUtils::formatting::formatDuration(seconds);
    ulvoUtils::formatting::formatTotalDuration(seconds);
    ulvoUtils::formatting::formatFileBytes(
        input.take<std::int64_t>(), static_cast<ulvoUtils::formatting::MaxDisplayUnits>(input.choose(3)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    testsupport::FuzzInput input(data, size);
    while (!input.empty()) {
        switch (input.choose(4)) {
        case 0:
            keys(input);
            break;
        case 1:
            paths(input);
            break;
        case 2:
            nodePaths(input);
            break;
        default:
            numbers(input);
            break;
        }
    }
    return 0;
}
