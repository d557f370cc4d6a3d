#include "soundengine/framework/zqvoice.h"

#include "soundengine/framework/zqpartfactory.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace
{

std::atomic<int> s_maxVoiceBytes { ZqVoiceManager::kDefaultVoiceBytes };
std::atomic<bool> s_offlineRender { false };

} // namespace

bool ZqVoiceManager::setMaxVoiceBytes(int bytes)
{
    if (bytes < static_cast<int>(sizeof(ZqVoice)) || bytes > kVoiceBytesCap)
        return false;
    s_maxVoiceBytes.store(bytes, std::memory_order_relaxed);
    return true;
}

int ZqVoiceManager::maxVoiceBytes()
{
    return s_maxVoiceBytes.load(std::memory_order_relaxed);
}

bool ZqVoiceManager::checkMaxVoiceBytes(int bytes)
{
    return maxVoiceBytes() >= bytes;
}

int ZqVoiceManager::blockSizeFor(const ZqPartFactory& factory)
{
    return std::clamp(factory.largestVoiceState(), kDefaultVoiceBytes, kVoiceBytesCap);
}

void ZqVoiceManager::setOfflineRender(bool offline)
{
    s_offlineRender.store(offline, std::memory_order_relaxed);
}

ZqVoiceManager::ZqVoiceManager()
    // Whole multiples of 16 bytes, so every block's header is aligned.
    : m_blockBytes((maxVoiceBytes() + 15) / 16 * 16)
    , m_memory(std::make_unique<unsigned char[]>(static_cast<size_t>(m_blockBytes) * kVoices))
{
    for (int i = 0; i < kVoices; ++i) {
        ZqVoice* voice = new (m_memory.get() + static_cast<size_t>(i) * static_cast<size_t>(m_blockBytes)) ZqVoice;
        voice->index = i;
        m_slots[i].voice = voice;
        m_slots[i].next = i + 1 < kVoices ? &m_slots[i + 1] : nullptr;
    }
    m_free = &m_slots[0];
}

ZqVoiceManager::~ZqVoiceManager()
{
    for (Slot& slot : m_slots)
        slot.voice->~ZqVoice();
}

void ZqVoiceManager::setMaxPolyphony(int n) noexcept
{
    m_requestedPolyphony = std::min(n, kVoices);
    m_maxPolyphony = std::min(m_requestedPolyphony, m_guardLimit);
}

ZqVoiceManager::Slot* ZqVoiceManager::lowestPriority() const noexcept
{
    Slot* chosen = m_active;
    for (Slot* slot = m_active; slot; slot = slot->next) {
        if (slot->voice->priority < chosen->voice->priority)
            chosen = slot;
    }
    return chosen;
}

void ZqVoiceManager::unlinkActive(Slot* slot) noexcept
{
    if (slot->previous)
        slot->previous->next = slot->next;
    else
        m_active = slot->next;
    if (slot->next)
        slot->next->previous = slot->previous;
    slot->previous = nullptr;
    slot->next = nullptr;
}

ZqVoice* ZqVoiceManager::alloc(ZqVoiceUser* user) noexcept
{
    Slot* slot = nullptr;
    if (m_currentPolyphony < m_maxPolyphony && m_free) {
        ++m_currentPolyphony;
        slot = m_free;
        m_free = slot->next;
        slot->previous = nullptr;
        slot->next = m_active;
        if (m_active)
            m_active->previous = slot;
        m_active = slot;
    } else {
        if (!m_active)
            return nullptr;
        slot = lowestPriority();
        if (slot->owner)
            slot->owner->stealVoice(slot->voice);
    }
    slot->owner = user;
    slot->voice->owner = user;
    slot->voice->priority = MAX_PRIO;
    return slot->voice;
}

void ZqVoiceManager::free(ZqVoice* voice) noexcept
{
    if (!voice || voice->index < 0 || voice->index >= kVoices || m_slots[voice->index].voice != voice)
        return;
    Slot* slot = &m_slots[voice->index];
    if (!slot->owner && !voice->owner)
        return; // already free
    voice->owner = nullptr;
    slot->owner = nullptr;
    --m_currentPolyphony;
    unlinkActive(slot);
    slot->next = m_free;
    m_free = slot;
}

void ZqVoiceManager::steal(bool kill) noexcept
{
    if (!m_active)
        return;
    Slot* slot = lowestPriority();
    ZqVoiceUser* owner = slot->owner;
    if (kill) {
        if (owner)
            owner->killVoice(slot->voice, nullptr);
        return;
    }
    if (owner)
        owner->stealVoice(slot->voice);
    free(slot->voice);
}

void ZqVoiceManager::limitToCurrentPolyphony(bool limit, bool kill) noexcept
{
    int newLimit = kVoices;
    if (!s_offlineRender.load(std::memory_order_relaxed) && limit) {
        newLimit = 16;
        if (m_currentPolyphony > 16) {
            steal(kill);
            newLimit = m_currentPolyphony;
        }
    }
    m_guardLimit = newLimit;
    m_maxPolyphony = std::min(m_requestedPolyphony, m_guardLimit);
}

ZqVoice* ZqVoiceManager::findLowestPriorityVoice(ZqVoice* first, bool weighted) noexcept
{
    if (!first)
        return nullptr;
    ZqVoice* chosen = first;
    float best = first->priority;
    if (!weighted) {
        for (ZqVoice* v = first->nextOfUser; v; v = v->nextOfUser) {
            if (v->state > 0 && v->priority <= best) {
                chosen = v;
                best = v->priority;
            }
        }
        return chosen;
    }
    float penalty = 1.0f;
    for (ZqVoice* v = first->nextOfPatch; v; v = v->nextOfPatch) {
        if (v->state > 0 && v->priority + penalty <= best) {
            chosen = v;
            best = v->priority + penalty;
        }
        penalty *= 0.9f;
    }
    return chosen;
}

ZqVoiceUser::~ZqVoiceUser()
{
    while (ZqVoice* voice = m_voices) {
        m_voices = voice->nextOfUser;
        voice->nextOfUser = nullptr;
        ZqVoiceUser::freeVoice(voice);
    }
}

void ZqVoiceUser::initVoiceList(ZqPatch* patch, ZqVoiceManager* manager)
{
    m_patch = patch;
    m_voiceManager = manager;
    m_voices = nullptr;
    m_numVoices = 0;
}

void ZqVoiceUser::resetVoiceList() noexcept
{
    while (ZqVoice* voice = m_voices) {
        m_voices = voice->nextOfUser;
        voice->nextOfUser = nullptr;
        freeVoice(voice);
    }
}

bool ZqVoiceUser::voiceRecordFits(int bytes) const noexcept
{
    return m_voiceManager ? m_voiceManager->fits(bytes) : ZqVoiceManager::checkMaxVoiceBytes(bytes);
}

bool ZqVoiceUser::unlist(ZqVoice* voice) noexcept
{
    for (ZqVoice** link = &m_voices; *link; link = &(*link)->nextOfUser) {
        if (*link == voice) {
            *link = voice->nextOfUser;
            voice->nextOfUser = nullptr;
            return true;
        }
    }
    return false;
}

ZqVoice* ZqVoiceUser::allocVoice(int muteGroup, float* report) noexcept
{
    if (!m_voiceManager)
        return nullptr;
    const int held = m_numVoices;
    if (m_maxVoices != 0 && held >= m_maxVoices && m_voices)
        killVoice(ZqVoiceManager::findLowestPriorityVoice(m_voices, false), report);
    ZqVoice* voice = m_voiceManager->alloc(this);
    if (!voice)
        return nullptr;
    ++m_numVoices;
    voice->nextOfUser = m_voices;
    m_voices = voice;
    voice->state = 4;
    voice->muteGroup = muteGroup;
    voice->nextOfPatch = nullptr;
    // The patch's own priority joins once patches hold voices; until then the user's alone.
    voice->startPriority = static_cast<float>(m_priority);
    return voice;
}

void ZqVoiceUser::freeVoice(ZqVoice* voice) noexcept
{
    if (!voice)
        return;
    if (m_voiceManager)
        m_voiceManager->free(voice);
    --m_numVoices;
}

void ZqVoiceUser::stealVoice(ZqVoice* voice) noexcept
{
    if (unlist(voice))
        --m_numVoices;
}

void ZqVoiceUser::killVoice(ZqVoice* voice, float* report) noexcept
{
    if (!voice)
        return;
    if (report) {
        report[0] = voice->reportValue1();
        report[1] = voice->reportValue2();
    }
    if (unlist(voice))
        freeVoice(voice);
}
