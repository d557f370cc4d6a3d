#pragma once
// The content item of a REX loop file (".rex", ".rx2", ".rcy"). Decoding
// those files takes the format's own codec library, which this system does
// not have: the item reads none of the file's bytes, frees them, holds no
// data and always carries the error text "No REX support", so the content
// cache refuses every REX file.

#include "soundengine/framework/sample.h"

#include <memory>
#include <string>

class ZqContent;

class SampleREX : public Sample
{
public:
    static constexpr const char* kNoRexSupport = "No REX support";

    // The holder of the codec library: `load` answers whether it is loaded,
    // which it never is here.
    class RexDLL
    {
    public:
        RexDLL() = default;
        ~RexDLL();
        RexDLL(const RexDLL&) = delete;
        RexDLL& operator=(const RexDLL&) = delete;
        bool load() const noexcept { return m_loaded; }
        // Logs "Unloaded REX dll" and clears the flag, only when it was set.
        void unload() noexcept;

    private:
        bool m_loaded = false;
    };

    // The flag asks for slices stretched to the next one; there are no slices to extend.
    SampleREX(const char* path, std::unique_ptr<char[]> bytes, long length, ZqContent* content, bool extendSlices);

    const std::string& getErrorText() const noexcept { return m_errorText; }
    // The codec's error numbers have no texts here.
    void rexErrorText(int) noexcept { }
    // Unloads the program's one holder (the REX player part calls it).
    static void unloadRexDLL() noexcept;

private:
    static RexDLL s_rexDLL;
    std::string m_errorText;
};
