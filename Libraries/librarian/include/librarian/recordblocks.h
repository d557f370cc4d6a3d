#pragma once
// Storage for records read in bulk: records made one after another share
// one allocation (and one reference count) per block of records, and a
// block is freed when the last of its records is released.
//
// Design notes:
// - For record classes read by the hundred thousand and dropped together
//   (the frozen tables a migration reads whole): making such a record is
//   one placement construction instead of an allocation of its own. One
//   record kept alive keeps its block (at most kMaxBlockRecords) alive.
// - A record class opts in with static constexpr bool kReadInBlocks = true;
//   a class that hands out shared_from_this cannot (an aliasing pointer
//   leaves its weak self-reference empty).
// - The pointers are aliases of their block's: a weak_ptr to a released
//   record does not expire while any record of its block lives; owner_less
//   (and owner_before) treats a block's records as one key; use_count counts
//   the holders of the whole block, not of the one record.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace librarian
{

namespace detail
{

template <typename Record, typename = void> struct ReadsInBlocks : std::false_type {
};
template <typename Record>
struct ReadsInBlocks<Record, std::void_t<decltype(Record::kReadInBlocks)>> : std::bool_constant<Record::kReadInBlocks> {
};

template <typename Record, typename = void> struct SharesItself : std::false_type {
};
template <typename Record>
struct SharesItself<Record, std::void_t<decltype(std::declval<Record&>().shared_from_this())>> : std::true_type {
};

} // namespace detail

template <typename Record> class RecordBlocks
{
    static_assert(
        !detail::SharesItself<Record>::value, "a record handing out shared_from_this needs its own allocation");

public:
    RecordBlocks() = default;
    // One maker fills a block: a copy would build into the same one.
    RecordBlocks(const RecordBlocks&) = delete;
    RecordBlocks& operator=(const RecordBlocks&) = delete;
    RecordBlocks(RecordBlocks&&) noexcept = default;
    RecordBlocks& operator=(RecordBlocks&&) noexcept = default;

    static constexpr std::size_t kFirstBlockRecords = 16;
    static constexpr std::size_t kMaxBlockRecords = 256;

    // A new default-constructed record.
    std::shared_ptr<Record> make()
    {
        if (!_block || _block->full()) {
            _block = std::make_shared<Block>(_nextCapacity);
            _nextCapacity = std::min(_nextCapacity * 2, kMaxBlockRecords);
        }
        return std::shared_ptr<Record>(_block, _block->emplace());
    }

private:
    // Room for a number of records, constructed in order and destroyed
    // together (in reverse order) with the block.
    class Block
    {
    public:
        explicit Block(std::size_t capacity)
            : _slots(new Slot[capacity])
            , _capacity(capacity)
        {
        }
        ~Block()
        {
            for (std::size_t i = _size; i > 0; --i)
                std::launder(reinterpret_cast<Record*>(&_slots[i - 1]))->~Record();
        }
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        bool full() const { return _size == _capacity; }
        Record* emplace()
        {
            Record* record = ::new (static_cast<void*>(&_slots[_size])) Record();
            ++_size;
            return record;
        }

    private:
        struct Slot {
            alignas(Record) unsigned char bytes[sizeof(Record)];
        };
        std::unique_ptr<Slot[]> _slots;
        std::size_t _capacity;
        std::size_t _size = 0;
    };

    std::shared_ptr<Block> _block;
    std::size_t _nextCapacity = kFirstBlockRecords;
};

// Makes the records of a bulk read: in blocks for a class that opts in,
// one allocation each otherwise.
template <typename Record> class RecordMaker
{
public:
    std::shared_ptr<Record> make()
    {
        if constexpr (detail::ReadsInBlocks<Record>::value)
            return _blocks.make();
        else
            return std::make_shared<Record>();
    }

private:
    struct NoBlocks {
    };
    std::conditional_t<detail::ReadsInBlocks<Record>::value, RecordBlocks<Record>, NoBlocks> _blocks;
};

} // namespace librarian
