// libFuzzer target: a mapping document. Whatever the bytes, the reader
// returns; what it accepts, the writer writes back as a text that reads
// again to the same tree and writes to the same text.
#include "assignments/serializer.h"

#include "testsupport/fuzzqtapplication.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    ulvoAssignments::Serializer::QmlParser parser;
    ulvoAssignments::Serializer::Component document;
    std::string error;
    if (parser.parse(input, document, error)) {
        const std::string written = ulvoAssignments::Serializer::QmlWriter::write(document, true);
        ulvoAssignments::Serializer::Component again;
        if (!parser.parse(written, again, error) || !again.sameContent(document)
            || ulvoAssignments::Serializer::QmlWriter::write(again, true) != written)
            std::abort();
    }
    ulvoAssignments::Serializer::Property property;
    (void)parser.parseProperty(input, property, error);
    (void)parser.parseAssignment(input, property, error);
    return 0;
}
