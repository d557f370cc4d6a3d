// zqtool xml roundtrip FILE: read, write, read, write; exit 0 when the two
// writes are identical, 1 when they differ. zqtool xml dump FILE: the tree,
// one node a line. Both refuse what the reader refuses (exit 2).
#include "zqtoolcommand.h"

#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqxml.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

std::unique_ptr<ZqXML> readFile(const std::string& path)
{
    std::unique_ptr<ZqFile> file = ZqFile::open(path.c_str(), ZqFile::Read);
    if (!file) {
        std::fprintf(stderr, "zqtool xml: cannot open %s\n", path.c_str());
        return nullptr;
    }
    if (file->getSize() > ZqXML::kMaxTextBytes) {
        std::fprintf(stderr, "zqtool xml: %s is larger than %ld bytes\n", path.c_str(), ZqXML::kMaxTextBytes);
        return nullptr;
    }
    long size = 0;
    const std::unique_ptr<char[]> text = file->read(size, 0);
    std::unique_ptr<ZqXML> root = text ? ZqXML::readData(text.get(), static_cast<int>(size)) : nullptr;
    ZqLOGFlush();
    if (!root)
        std::fprintf(stderr, "zqtool xml: %s holds no document the engine reads\n", path.c_str());
    return root;
}

std::string written(ZqXML& root)
{
    int length = 0;
    const std::unique_ptr<char[]> text = root.writeData(length, nullptr, "UTF-8", false);
    return text ? std::string(text.get(), static_cast<size_t>(length)) : std::string();
}

void dump(const ZqXML* node, int depth)
{
    // Depth is bounded by the reader; siblings are walked, not recursed.
    for (; node; node = node->next()) {
        const std::string indent(static_cast<size_t>(depth) * 2, ' ');
        if (node->isAttribute())
            std::printf("%s@%s=%s\n", indent.c_str(), node->name() ? node->name() : "",
                zqToolJsonString(node->text() ? node->text() : "").c_str());
        else if (node->text())
            std::printf(
                "%s%s %s\n", indent.c_str(), node->name() ? node->name() : "", zqToolJsonString(node->text()).c_str());
        else
            std::printf("%s%s\n", indent.c_str(), node->name() ? node->name() : "");
        dump(node->child(), depth + 1);
    }
}

int run(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2 || (arguments[0] != "roundtrip" && arguments[0] != "dump")) {
        std::fprintf(stderr, "zqtool xml: roundtrip FILE | dump FILE\n");
        return kZqToolUsage;
    }
    const std::unique_ptr<ZqXML> root = readFile(arguments[1]);
    if (!root)
        return kZqToolUsage;
    if (arguments[0] == "dump") {
        dump(root.get(), 0);
        return 0;
    }
    const std::string first = written(*root);
    const std::unique_ptr<ZqXML> again = ZqXML::readData(first.c_str(), static_cast<int>(first.size()));
    const std::string second = again ? written(*again) : std::string();
    const bool identical = !first.empty() && first == second;
    std::printf("{\"identical\":%s,\"bytes\":%zu}\n", identical ? "true" : "false", first.size());
    return identical ? 0 : 1;
}

const ZqToolCommand::Registration kRegistration({ "xml", "roundtrip FILE | dump FILE", &run });

} // namespace
