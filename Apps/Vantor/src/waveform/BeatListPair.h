#pragma once
// Two beat lists between the GUI thread (the writer, on new beat data) and
// the render thread (the reader, in the paint pass): the reader always reads
// the list written last, and the writer never overwrites the list being
// read. Guarded only by two selectors and a busy flag.

#include "trackdata/beatgrid/beatinfo.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

class BeatListPair
{
public:
    // Writer: waits (polling once a second) while the reader holds the list
    // it would write, then stores the beats and flips the selector.
    void write(std::vector<BeatInfo> beats);

    // Reader: the list written last, held until endRead.
    const std::vector<BeatInfo>& beginRead();
    void endRead();

    // Ends the read when it goes out of scope, also on early returns.
    class ReadScope
    {
    public:
        explicit ReadScope(BeatListPair& pair)
            : m_pair(pair)
            , m_list(pair.beginRead())
        {
        }
        ~ReadScope() { m_pair.endRead(); }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
        const std::vector<BeatInfo>& list() const { return m_list; }

    private:
        BeatListPair& m_pair;
        const std::vector<BeatInfo>& m_list;
    };

private:
    std::vector<BeatInfo> m_listA;
    std::vector<BeatInfo> m_listB;
    std::atomic<bool> m_readSelector { true };
    std::atomic<bool> m_writeSelector { true };
    std::atomic<bool> m_readerBusy { false };
};
