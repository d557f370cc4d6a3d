#pragma once
// One pass of an XmlStream on a thread of its own, handing what it reads to
// the thread that made it, in the file's order, at most a given number held:
// an import reads its next entries while its own thread inserts the ones
// before. The reading thread touches only what the pass gives it and what
// the caller's visitor reads; all writing stays with the taker.

#include "foreign/formats/xmlstream.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace foreign
{

template <typename Item> class XmlReadAhead
{
public:
    // Starts `read` (a pass that hands each item to put, which answers
    // false once the taker stopped) on a thread of its own; throws
    // std::system_error when there is no thread to be had.
    XmlReadAhead(std::size_t most, std::function<XmlStream::Pass(XmlReadAhead&)> read)
        : XmlReadAhead(most, SIZE_MAX, std::move(read))
    {
    }
    // The same, holding besides at most `mostBytes` of what the items' puts
    // say they weigh (one item always fits).
    XmlReadAhead(std::size_t most, std::size_t mostBytes, std::function<XmlStream::Pass(XmlReadAhead&)> read)
        : m_most(most)
        , m_mostBytes(mostBytes)
    {
        m_thread = std::thread([this, read = std::move(read)] {
            XmlStream::Pass pass = XmlStream::Pass::Failed;
            bool threw = false;
            try {
                pass = read(*this);
            } catch (...) {
                threw = true;
            }
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_pass = pass;
            m_threw = threw;
            m_finished = true;
            m_changed.notify_all();
        });
    }
    // However the taker leaves (an insert may throw), the reading ends first.
    ~XmlReadAhead() { stop(); }
    XmlReadAhead(const XmlReadAhead&) = delete;
    XmlReadAhead& operator=(const XmlReadAhead&) = delete;

    // On the reading thread: waits for room; false once the taker stopped.
    bool put(Item&& item, std::size_t bytes = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this, bytes] {
            return m_stopped || (m_items.size() < m_most && (m_items.empty() || m_heldBytes + bytes <= m_mostBytes));
        });
        if (m_stopped)
            return false;
        m_items.push_back(std::move(item));
        m_weights.push_back(bytes);
        m_heldBytes += bytes;
        m_changed.notify_all();
        return true;
    }
    // The next item; none once the pass ended and all were taken.
    std::optional<Item> take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished || !m_items.empty(); });
        if (m_items.empty())
            return std::nullopt;
        std::optional<Item> item(std::move(m_items.front()));
        m_items.pop_front();
        m_heldBytes -= m_weights.front();
        m_weights.pop_front();
        m_changed.notify_all();
        return item;
    }
    // What is held goes, the pass is told to end, and its thread is waited for.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
            m_items.clear();
            m_weights.clear();
            m_heldBytes = 0;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    // After stop: how the pass ended, and whether it ended by an exception.
    XmlStream::Pass pass() const { return m_pass; }
    bool threw() const { return m_threw; }

private:
    const std::size_t m_most;
    const std::size_t m_mostBytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    std::deque<std::size_t> m_weights;
    std::size_t m_heldBytes = 0;
    bool m_finished = false;
    bool m_stopped = false;
    XmlStream::Pass m_pass = XmlStream::Pass::Failed;
    bool m_threw = false;
    std::thread m_thread;
};

} // namespace foreign
