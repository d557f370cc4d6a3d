#pragma once
// Lines in the order they came, added from any thread: what a test's
// observers were told.

#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{

class LineLog
{
public:
    void add(const std::string& line)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace testsupport
