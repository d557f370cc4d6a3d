#pragma once
// Which library handed out each universal id, so that a track is fetched
// from its library without asking the others. Ids come from one counter and
// are dense: a table of small library numbers, grown in segments, answers
// without a lock. Only libraries of the Librarian's devices are routed
// (enrolled); everything else is found by asking the devices in order.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace librarian
{

class Database;

class UniversalIdRoutes
{
public:
    UniversalIdRoutes() = default;
    ~UniversalIdRoutes();
    UniversalIdRoutes(const UniversalIdRoutes&) = delete;
    UniversalIdRoutes& operator=(const UniversalIdRoutes&) = delete;

    // The library took the id.
    void add(long long universalId, const std::weak_ptr<Database>& database);
    // The library belongs to a device of the Librarian, or no longer does.
    void enroll(const std::shared_ptr<Database>& database, bool enrolled);
    // The enrolled library that took the id; empty when unknown.
    std::shared_ptr<Database> find(long long universalId) const;

private:
    static constexpr int kSegmentBits = 16;
    static constexpr long long kSegmentSize = 1LL << kSegmentBits;
    static constexpr std::size_t kSegments = 4096;
    static constexpr std::size_t kLibraries = 1024;
    using Segment = std::atomic<std::uint16_t>;
    struct Library {
        std::weak_ptr<Database> database;
        std::atomic<bool> enrolled { false };
    };

    // The library's number (1-based), given on first sight; 0 when full.
    std::uint16_t numberOfLocked(const std::weak_ptr<Database>& database);

    std::array<std::atomic<Segment*>, kSegments> _segments {};
    std::array<Library, kLibraries> _libraries;
    std::mutex _mutex;
    std::map<std::weak_ptr<Database>, std::uint16_t, std::owner_less<std::weak_ptr<Database>>> _numbers;
};

} // namespace librarian
