#pragma once
// Voices of polyphonic parts. A ZqVoiceManager owns a pool of 1024 voice
// blocks of maxVoiceBytes() bytes each, allocated when the manager is built;
// it hands blocks to voice users, keeps the polyphony limit and, when the
// pool or the limit is exhausted, takes the lowest-priority voice away.
// ZqVoiceUser is the base of every part that plays voices.
//
// The block size is set once by the program, before the first manager, to
// the largest voice state among the registered parts but never above
// kVoiceBytesCap; a part whose state does not fit is refused by the factory.
//
// Threads. Allocation, freeing, stealing and the CPU guard run on the audio
// thread and allocate, lock and log nothing; managers are built and
// destroyed on the idle thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

class ZqPatch;
class ZqVoiceUser;
class ZqPartFactory;

// The header at the start of every voice block; the rest of the block is the owner's.
class ZqVoice
{
public:
    virtual ~ZqVoice() = default;
    virtual float reportValue1() const { return m_reportValue1; }
    virtual float reportValue2() const { return m_reportValue2; }

    int state = 0;
    float priority = 0.0f;
    float startPriority = 0.0f;
    int muteGroup = 0;
    ZqVoice* nextOfUser = nullptr;
    ZqVoice* nextOfPatch = nullptr;
    ZqVoiceUser* owner = nullptr;
    int index = 0;
    float m_reportValue1 = 0.0f;
    float m_reportValue2 = 0.0f;
};

// A part's voice record in the raw bytes of a block after its header. The
// record is built with placement new when the part starts a voice and is
// never destroyed (it must be trivially destructible): the block is simply
// handed to the next voice. Whether a record fits is the part's check
// (ZqVoiceUser::voiceRecordFits) before it plays.
struct ZqVoiceSlot {
    static constexpr int kAlignment = 16;
    // The header's share of a block, rounded up to the record alignment.
    static constexpr int kHeaderBytes = static_cast<int>((sizeof(ZqVoice) + kAlignment - 1) / kAlignment * kAlignment);

    // The block bytes a voice with `Record` needs: header and record.
    template <class Record> static constexpr int bytesFor() noexcept
    {
        return kHeaderBytes + static_cast<int>(sizeof(Record));
    }
    // Starts a fresh record (value-initialised) in `voice`'s block.
    template <class Record> static Record* emplace(ZqVoice* voice) noexcept
    {
        static_assert(std::is_trivially_destructible_v<Record>, "voice records are never destroyed");
        static_assert(alignof(Record) <= kAlignment, "voice records are 16-byte aligned at most");
        return new (payload(voice)) Record();
    }
    // The record a part started in `voice`'s block.
    template <class Record> static Record* record(ZqVoice* voice) noexcept
    {
        return std::launder(reinterpret_cast<Record*>(payload(voice)));
    }

private:
    static void* payload(ZqVoice* voice) noexcept { return reinterpret_cast<unsigned char*>(voice) + kHeaderBytes; }
};

class ZqVoiceManager
{
public:
    static constexpr int kVoices = 1024;
    static constexpr int kDefaultVoiceBytes = 2048;
    // The largest block a program may choose: 1024 blocks of it are 8 MB a manager.
    static constexpr int kVoiceBytesCap = 8192;
    static constexpr float MAX_PRIO = 999999.9f;

    ZqVoiceManager();
    virtual ~ZqVoiceManager();
    ZqVoiceManager(const ZqVoiceManager&) = delete;
    ZqVoiceManager& operator=(const ZqVoiceManager&) = delete;

    // For managers built afterwards; sizes below the header or above the cap are refused (false).
    [[nodiscard]] static bool setMaxVoiceBytes(int bytes);
    static int maxVoiceBytes();
    static bool checkMaxVoiceBytes(int bytes);
    // The block size for the parts of `factory`: their largest state, at
    // least the default, at most the cap. What the program sets once.
    static int blockSizeFor(const ZqPartFactory& factory);
    // While true, limitToCurrentPolyphony never limits.
    static void setOfflineRender(bool offline);

    int blockBytes() const noexcept { return m_blockBytes; }
    // Whether a voice of `bytes` (header included) fits one of this manager's blocks.
    bool fits(int bytes) const noexcept { return bytes <= m_blockBytes; }
    void setMaxPolyphony(int n) noexcept;
    int getMaxPolyphony() const noexcept { return m_maxPolyphony; }
    int getCurrentPolyphony() const noexcept { return m_currentPolyphony; }

    ZqVoice* alloc(ZqVoiceUser* user) noexcept;
    void free(ZqVoice* voice) noexcept;
    void steal(bool kill) noexcept;
    void limitToCurrentPolyphony(bool limit, bool kill) noexcept;
    static ZqVoice* findLowestPriorityVoice(ZqVoice* first, bool weighted) noexcept;

private:
    struct Slot {
        ZqVoice* voice = nullptr;
        ZqVoiceUser* owner = nullptr;
        Slot* next = nullptr;
        Slot* previous = nullptr;
    };
    Slot* lowestPriority() const noexcept;
    void unlinkActive(Slot* slot) noexcept;

    const int m_blockBytes;
    std::unique_ptr<unsigned char[]> m_memory;
    std::array<Slot, kVoices> m_slots;
    Slot* m_free = nullptr;
    Slot* m_active = nullptr;
    int m_currentPolyphony = 0;
    int m_maxPolyphony = kVoices;
    int m_requestedPolyphony = kVoices;
    int m_guardLimit = kVoices;
};

// Base of every part that plays voices.
class ZqVoiceUser
{
public:
    ZqVoiceUser() = default;
    virtual void stealVoice(ZqVoice* voice) noexcept;
    virtual void killVoice(ZqVoice* voice, float* report) noexcept;
    virtual ~ZqVoiceUser();
    // The patch's manager; no patch yet: `manager` stands in (tests, tools).
    virtual void initVoiceList(ZqPatch* patch, ZqVoiceManager* manager);
    virtual void resetVoiceList() noexcept;
    // Null when the manager has nothing to give (no manager, or a limit of 0).
    virtual ZqVoice* allocVoice(int muteGroup, float* report) noexcept;
    virtual void freeVoice(ZqVoice* voice) noexcept;
    virtual void setMaxPolyphony(int n) noexcept { m_maxVoices = n; }
    virtual void setPriority(int n) noexcept { m_priority = n; }

    int numVoices() const noexcept { return m_numVoices; }
    ZqVoice* voices() const noexcept { return m_voices; }
    ZqVoiceManager* voiceManager() const noexcept { return m_voiceManager; }
    // Whether a voice of `bytes` (header and record, ZqVoiceSlot::bytesFor)
    // fits the blocks this user gets: its manager's, or without one the
    // program's block size (checkMaxVoiceBytes).
    bool voiceRecordFits(int bytes) const noexcept;

protected:
    // Takes `voice` off this user's list; false when it was not on it.
    bool unlist(ZqVoice* voice) noexcept;

    ZqPatch* m_patch = nullptr;
    ZqVoiceManager* m_voiceManager = nullptr;
    ZqVoice* m_voices = nullptr;
    int m_numVoices = 0;
    int m_maxVoices = 0;
    int m_priority = 1;
};
