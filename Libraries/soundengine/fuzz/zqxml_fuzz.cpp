// Engine XML from outside: the reader must stay inside the bytes it is given
// (the input carries no terminator), refuse deep nesting, and a tree it reads
// must write, read back and write again without fault.
#include "soundengine/framework/zqxml.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact copy, so any read past the end is caught.
    const std::vector<char> text(data, data + size);
    const std::unique_ptr<ZqXML> root = ZqXML::readData(text.data(), static_cast<int>(text.size()));
    if (!root || size == 0)
        return 0;
    root->find("ZqPart", true);
    int length = 0;
    const std::unique_ptr<char[]> written = root->writeData(length, nullptr, "UTF-8", false);
    if (written) {
        const std::unique_ptr<ZqXML> again = ZqXML::readData(written.get(), length);
        if (again) {
            int second = 0;
            again->writeData(second, nullptr, nullptr, true);
        }
    }
    for (ZqXML* node = root->child(); node; node = node->next()) {
        int bytes = 0;
        node->getBinary(bytes);
        node->getFloat(0.0f);
        node->getHex(0);
        node->getInt(0);
    }
    return 0;
}
