// Instance XML from outside ('Zqin'): any bytes are read without crashing,
// every value lands in 0..1, and the instance writes its text again.
#include "soundengine/framework/zqinstance.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ZqInstance instance(ZqStreamInfo { 2, 2 });
    // A size of 0 means a NUL-ended text to the instance; an empty input has no NUL to end it.
    if (size == 0)
        return 0;
    (void)instance.setData(ZqInstance::kInstanceXmlId, data, static_cast<long>(size));
    for (int i = 0; i < ZqInstance::kNumInstanceParameters; ++i) {
        const float value = instance.getInstanceParameter(i);
        if (!(value >= 0.0f && value <= 1.0f))
            std::abort();
    }
    long length = 0;
    (void)instance.getData(ZqInstance::kInstanceXmlId, length);
    return 0;
}
