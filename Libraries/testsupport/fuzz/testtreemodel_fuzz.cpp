// The JSON tree of the views' test model: any bytes give a tree or a refusal.
#include "testsupport/testtreemodel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const auto tree = testsupport::parseTree(QByteArray(reinterpret_cast<const char*>(data), int(size)), &error);
    if (!tree && error.isEmpty())
        __builtin_trap();
    return 0;
}
