#include "soundengine/framework/samplerex.h"

#include "soundengine/framework/zqlog.h"

SampleREX::RexDLL SampleREX::s_rexDLL;

SampleREX::RexDLL::~RexDLL()
{
    unload();
}

void SampleREX::RexDLL::unload() noexcept
{
    if (!m_loaded)
        return;
    ZqLOG(32, "Unloaded REX dll");
    m_loaded = false;
}

SampleREX::SampleREX(const char* path, std::unique_ptr<char[]> bytes, long, ZqContent* content, bool)
    : Sample(path, content)
    , m_errorText(kNoRexSupport)
{
    bytes.reset();
}

void SampleREX::unloadRexDLL() noexcept
{
    s_rexDLL.unload();
}
