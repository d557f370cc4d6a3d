#pragma once
// Storage for records read in bulk: records made one after another share
// one allocation (and one reference count) per block of records, and a
// block is freed when the last of its records is released.
//
// Design notes:
// - For record classes read by the hundred thousand and dropped together
//   (the frozen tables a migration reads whole): making such a record is
//   one placement construction instead of an allocation of its own. Blocks
//   grow with the read (each about as large as all before it) up to about
//   1 MiB, so a big read makes few allocations while one record kept alive
//   keeps at most one such block (and what its records own) alive, and the
//   last release of a block destroys a bounded number of records.
// - A record class opts in with static constexpr bool kReadInBlocks = true;
//   a class that hands out shared_from_this cannot (an aliasing pointer
//   leaves its weak self-reference empty).
// - A block also owns a text arena for the texts its records read
//   (ValueBlockText columns keep theirs there instead of allocating).
// - The pointers are aliases of their block's: a weak_ptr to a released
//   record does not expire while any record of its block lives; owner_less
//   (and owner_before) treats a block's records as one key; use_count counts
//   the holders of the whole block, not of the one record.

#include "librarian/textarena.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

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

// Room for a number of records, constructed in order and destroyed
// together (in reverse order) with the block, and for the texts they read.
template <typename Record> class RecordBlock
{
public:
    explicit RecordBlock(std::size_t capacity)
        : _slots(new Slot[capacity])
        , _capacity(capacity)
    {
    }
    ~RecordBlock()
    {
        while (_size > 0)
            dropLast();
    }
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;

    bool full() const { return _size == _capacity; }
    TextArena& texts() { return _texts; }
    std::size_t size() const { return _size; }
    Record* at(std::size_t index) { return std::launder(reinterpret_cast<Record*>(&_slots[index])); }
    Record* emplace()
    {
        Record* record = ::new (static_cast<void*>(&_slots[_size])) Record();
        ++_size;
        return record;
    }
    // Destroys the last record, which nobody holds yet.
    void dropLast()
    {
        --_size;
        at(_size)->~Record();
    }

private:
    struct Slot {
        alignas(Record) unsigned char bytes[sizeof(Record)];
    };
    // Outlives the records, which are destroyed in the destructor's body.
    TextArena _texts;
    // Left uninitialised: a page is first touched by the record made on it.
    std::unique_ptr<Slot[]> _slots;
    std::size_t _capacity;
    std::size_t _size = 0;
};

// The sizes of the blocks of one bulk read: each about as large as all
// before it (the rows read so far are the estimate of those to come), up
// to a bound in bytes on what one record kept alive can keep.
template <typename Record> class RecordBlockSizes
{
public:
    static constexpr std::size_t kMaxBlockBytes = std::size_t { 1 } << 20;
    static constexpr std::size_t kFirstBlockRecords = 16;
    static constexpr std::size_t kMaxBlockRecords = std::max(kFirstBlockRecords, kMaxBlockBytes / sizeof(Record));

    std::size_t next()
    {
        const std::size_t capacity = _next;
        _next = std::min(_next * 2, kMaxBlockRecords);
        return capacity;
    }

private:
    std::size_t _next = kFirstBlockRecords;
};

} // namespace detail

// Makes the records of a bulk read into a list: in blocks for a class that
// opts in, handed to the list together by finish() (which grows the list
// once); one allocation each, appended as made, otherwise. Records not
// handed over by finish() are dropped with the maker, so a reader that may
// throw hands them over on the way out too.
template <typename Record> class RecordMaker
{
public:
    using Records = std::vector<std::shared_ptr<Record>>;

    explicit RecordMaker(Records& out)
        : _out(out)
    {
    }
    RecordMaker(const RecordMaker&) = delete;
    RecordMaker& operator=(const RecordMaker&) = delete;

    using BlockSizes = detail::RecordBlockSizes<Record>;
    static constexpr std::size_t kFirstBlockRecords = BlockSizes::kFirstBlockRecords;
    static constexpr std::size_t kMaxBlockRecords = BlockSizes::kMaxBlockRecords;

    // A new default-constructed record, the last of the list.
    Record& make()
    {
        if constexpr (kInBlocks) {
            if (_blocks.empty() || _blocks.back()->full())
                _blocks.push_back(std::make_shared<Block>(_sizes.next()));
            Record& record = *_blocks.back()->emplace();
            ++_made;
            return record;
        } else {
            _out.push_back(std::make_shared<Record>());
            return *_out.back();
        }
    }

    // Where the record made last keeps the texts it reads: its block's
    // arena, or none for a record of its own.
    TextArena* textArena()
    {
        if constexpr (kInBlocks)
            return _blocks.empty() ? nullptr : &_blocks.back()->texts();
        else
            return nullptr;
    }

    // Takes back the record made last (one that could not be read).
    void dropLast()
    {
        if constexpr (kInBlocks) {
            _blocks.back()->dropLast();
            --_made;
        } else {
            _out.pop_back();
        }
    }

    // Appends the records made in blocks to the list, in the order made.
    void finish()
    {
        if constexpr (kInBlocks) {
            // Exact for a list of its own; a list that reads append to
            // one after another still grows geometrically.
            const std::size_t needed = _out.size() + _made;
            if (needed > _out.capacity())
                _out.reserve(_out.empty() ? needed : std::max(needed, 2 * _out.capacity()));
            for (const std::shared_ptr<Block>& block : _blocks)
                for (std::size_t i = 0; i < block->size(); ++i)
                    _out.emplace_back(block, block->at(i));
            _blocks.clear();
            _made = 0;
        }
    }

private:
    static constexpr bool kInBlocks = detail::ReadsInBlocks<Record>::value;
    static_assert(!kInBlocks || !detail::SharesItself<Record>::value,
        "a record handing out shared_from_this needs its own allocation");
    using Block = detail::RecordBlock<Record>;

    Records& _out;
    std::vector<std::shared_ptr<Block>> _blocks;
    std::size_t _made = 0;
    BlockSizes _sizes;
};

} // namespace librarian
