// libFuzzer target: a mapping document. Whatever the bytes, the reader
// returns; what it accepts, the writer writes back as a text that reads
// again and writes to the same text, and that text reads to the same tree.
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
        // The first write normalises (a list's only empty entry is dropped, as
        // the writer's own tests pin); from then on text and tree stay as they are.
        const std::string written = ulvoAssignments::Serializer::QmlWriter::write(document, true);
        ulvoAssignments::Serializer::Component normalised;
        if (!parser.parse(written, normalised, error)
            || ulvoAssignments::Serializer::QmlWriter::write(normalised, true) != written)
            std::abort();
        ulvoAssignments::Serializer::Component again;
        if (!parser.parse(ulvoAssignments::Serializer::QmlWriter::write(normalised, true), again, error)
            || !again.sameContent(normalised))
            std::abort();
    }
    ulvoAssignments::Serializer::Property property;
    (void)parser.parseProperty(input, property, error);
    (void)parser.parseAssignment(input, property, error);
    return 0;
}
