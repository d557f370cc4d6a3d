#pragma once
// The program's sound-engine file over a filesystem output stream it does
// not own (a recorder's file), handed to the engine's WAV writer. It only
// writes and seeks: the size and reads give 0. A stream that is not open, or
// has failed, answers −1 for its position and false for every operation.

#include "soundengine/framework/zqfile.h"

#include <fstream>
#include <memory>

class ZqFile_ostream : public ZqFile
{
public:
    explicit ZqFile_ostream(std::ofstream* stream);
    // The file over `stream` as an owner of files takes it (the channel recorder's factory).
    static std::unique_ptr<ZqFile> over(std::ofstream* stream);

    std::int64_t getSize() override { return 0; }
    std::int64_t getPosition() override;
    bool seek(long offset) override;
    std::int64_t readBytes(void*, unsigned long) override { return 0; }
    bool writeBytes(const void* data, unsigned long n) override;
    bool flush() override;

private:
    bool usable() const { return m_stream && m_stream->is_open() && m_stream->good(); }

    std::ofstream* const m_stream;
};
