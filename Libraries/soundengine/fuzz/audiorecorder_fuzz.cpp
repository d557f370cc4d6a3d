// Data blocks from outside for the audio recorder: the first byte picks the
// id (5 to 10, or another), the rest is the block. A save path is made a name
// inside a folder of the fuzzer's own ('/' and '.' become '_', zero bytes
// stay, so the part must stop at the first one or at the block's end), and
// render runs beside the save as it would in the engine. The overview must
// stay within its 1280 entries, whatever resolution arrives.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/audiorecorder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

const std::string& folder()
{
    static const std::string path = [] {
        // Under TMPDIR when given (the fuzz runs keep their files in memory).
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/audiorecorder_fuzz.XXXXXX";
        const char* made = ::mkdtemp(name.data());
        return made ? std::string(made) : std::string("/nonexistent");
    }();
    return path;
}

void renderBlocks(AudioRecorder& part, qkStreamInfo& stream, int blocks)
{
    std::vector<float> left(512, 0.25f), right(512, -0.25f);
    float* io[2] = { left.data(), right.data() };
    for (int b = 0; b < blocks; ++b) {
        long flags = 0;
        part.render(io, io, 512, flags, 0);
        (void)stream.updateCurrentBeat(512);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    qkStreamInfo stream;
    stream.setSampleRate(8000.0f);
    stream.setMaxFrames(512);
    (void)stream.setTempo(240.0);
    AudioRecorder part(nullptr, &stream);
    part.prepare(8000.0f);
    part.reset(&stream);
    renderBlocks(part, stream, 20);
    // Ids 5 to 10 from the first byte, or the byte itself from 240 up.
    const long id = data[0] < 240 ? 5 + data[0] % 6 : data[0];
    std::vector<char> block(data + 1, data + size);
    if (id == AudioRecorder::kSaveWav) {
        part.setParameter(AudioRecorder::kMode, 0.5f);
        renderBlocks(part, stream, 20);
        std::string path = folder() + "/";
        for (char& c : block)
            if (c == '/' || c == '.')
                c = '_';
        path.append(block.begin(), block.end());
        std::atomic<bool> done { false };
        std::thread audio([&] {
            while (!done.load(std::memory_order_acquire))
                renderBlocks(part, stream, 1);
        });
        const bool saved = part.setData(id, path.data(), static_cast<long>(path.size()));
        done.store(true, std::memory_order_release);
        audio.join();
        if (saved) {
            // What was written is the name before the first zero; remove it again.
            const std::string written(path.c_str());
            std::remove(written.c_str());
        }
    } else {
        (void)part.setData(id, block.data(), static_cast<long>(block.size()));
    }
    renderBlocks(part, stream, 4);
    for (const long get : { AudioRecorder::kChangeCounter, AudioRecorder::kOverview, AudioRecorder::kProgress }) {
        long got = 0;
        const char* bytes = part.getData(get, got);
        if (got < 0 || got > AudioRecorder::kMaxResolution * 4 || (got > 0 && !bytes))
            std::abort();
    }
    return 0;
}
