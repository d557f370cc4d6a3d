// libFuzzer target: collection XML and NML files as other programs (or
// anyone) write them, through the checked stream reader the imports read
// them with: the check, then a pass that enters every element and takes the
// second level's elements whole, as the imports take their tracks and
// playlists. Nothing may crash, hang or grow without bound; a refused
// document names why, and no element of a pass lies deeper than the bound or
// holds a value longer than the bound.
#include "foreign/formats/xmlstream.h"

#include <QByteArray>

#include <cstdint>

namespace
{

constexpr int kMaxDepth = 16;
constexpr int kMaxValue = 256;

void checkValues(const foreign::XmlElement& element, int depth)
{
    if (depth > kMaxDepth)
        __builtin_trap();
    for (const auto& attribute : element.attributes)
        if (attribute.second.size() > kMaxValue)
            __builtin_trap();
    for (const foreign::XmlElement& child : element.children)
        checkValues(child, depth + 1);
}

class EveryElement : public foreign::XmlVisitor
{
public:
    Take start(const foreign::XmlElement& element, int depth) override
    {
        checkValues(element, depth);
        return depth == 2 ? Take::Whole : Take::Enter;
    }
    void whole(foreign::XmlElement&& element, int depth) override
    {
        checkValues(element, depth);
        element.forEachDescendant(QLatin1String("TRACK"), [](const foreign::XmlElement&) {});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    foreign::XmlStreamLimits limits;
    limits.maxDepth = kMaxDepth;
    limits.maxValueLength = kMaxValue;
    foreign::XmlStream stream(limits);
    const foreign::XmlRead read = stream.open(bytes, { QLatin1String("COLLECTION"), QLatin1String("PLAYLISTS") });
    if (!read) {
        if (read.error.isEmpty())
            __builtin_trap();
        return 0;
    }
    EveryElement visitor;
    // A checked document reads through.
    if (stream.read(visitor) != foreign::XmlStream::Pass::Done)
        __builtin_trap();
    return 0;
}
