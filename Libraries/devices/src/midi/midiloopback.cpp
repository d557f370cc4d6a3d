#include "devices/linux/midiloopback.h"

#include "midibytering.h"

#include "devices/linux/audiothreadpriority.h"
#include "devices/linux/miditime.h"

#include "ulvo/thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <semaphore.h>

namespace ulvoMidi
{

namespace
{

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::weak_ptr<MidiLoopback>>> loopbacks;
    std::map<int, std::function<void()>> watchers;
    int nextToken = 1;
    std::uint64_t nextId = 1;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

void callWatchers()
{
    std::vector<std::function<void()>> watchers;
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& entry : r.watchers)
            watchers.push_back(entry.second);
    }
    for (const std::function<void()>& watcher : watchers)
        watcher();
}

bool isIdentityRequest(const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() == 6 && bytes[0] == 0xF0 && bytes[1] == 0x7E && bytes[3] == 0x06 && bytes[4] == 0x01
        && bytes[5] == 0xF7;
}

struct Ring {
    explicit Ring(std::size_t capacity)
        : ring(capacity)
    {
    }
    MidiByteRing ring;
    std::atomic<bool> closed { false };
};

} // namespace

struct MidiLoopback::Core {
    Core() { sem_init(&wake, 0, 0); }
    ~Core() { sem_destroy(&wake); }

    sem_t wake;
    std::atomic<bool> quit { false };
    std::atomic<std::uint64_t> deliveries { 0 };
    std::mutex ringsMutex;
    std::vector<std::shared_ptr<Ring>> rings;
    std::mutex listenersMutex;
    std::vector<Listener*> listeners;
    std::mutex injectMutex;
    std::shared_ptr<Ring> injectRing;
    std::thread thread;
};

namespace
{

class RingSender : public MidiLoopback::Sender
{
public:
    RingSender(std::shared_ptr<MidiLoopback::Core> core, std::shared_ptr<Ring> ring)
        : m_core(std::move(core))
        , m_ring(std::move(ring))
    {
    }
    ~RingSender() override { m_ring->closed.store(true, std::memory_order_release); }

    bool send(const std::uint8_t* bytes, std::size_t count) noexcept override;

private:
    std::shared_ptr<MidiLoopback::Core> m_core;
    std::shared_ptr<Ring> m_ring;
};

} // namespace

bool RingSender::send(const std::uint8_t* bytes, std::size_t count) noexcept
{
    if (count == 0 || count > std::numeric_limits<std::uint32_t>::max() || m_core->quit.load(std::memory_order_acquire))
        return false;
    // Stamped as it leaves, as a unit's wire stamps what arrives: the
    // loopback thread's own wake-up does not move the time.
    if (!m_ring->ring.write(bytes, static_cast<std::uint32_t>(count), nowSeconds()))
        return false;
    sem_post(&m_core->wake);
    return true;
}

std::shared_ptr<MidiLoopback> MidiLoopback::create(Options options)
{
    std::shared_ptr<MidiLoopback> loopback(new MidiLoopback(std::move(options)));
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.loopbacks.emplace_back(loopback->m_id, loopback);
    }
    callWatchers();
    return loopback;
}

std::shared_ptr<MidiLoopback> MidiLoopback::create(const std::string& name)
{
    Options options;
    options.name = name;
    return create(std::move(options));
}

namespace
{

std::uint64_t takeId()
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.nextId++;
}

} // namespace

MidiLoopback::MidiLoopback(Options options)
    : m_options(std::move(options))
    , m_id(takeId())
    , m_core(std::make_shared<Core>())
{
    m_core->injectRing = std::make_shared<Ring>(m_options.senderCapacity);
    m_core->rings.push_back(m_core->injectRing);
    m_core->thread = std::thread([this] { run(); });
}

MidiLoopback::~MidiLoopback()
{
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.loopbacks.erase(std::remove_if(r.loopbacks.begin(), r.loopbacks.end(),
                              [this](const auto& entry) { return entry.first == m_id; }),
            r.loopbacks.end());
    }
    m_core->quit.store(true, std::memory_order_release);
    sem_post(&m_core->wake);
    m_core->thread.join();
    callWatchers();
}

std::vector<std::shared_ptr<MidiLoopback>> MidiLoopback::all()
{
    std::vector<std::shared_ptr<MidiLoopback>> living;
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.loopbacks)
        if (std::shared_ptr<MidiLoopback> loopback = entry.second.lock())
            living.push_back(std::move(loopback));
    return living;
}

int MidiLoopback::watch(std::function<void()> changed)
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const int token = r.nextToken++;
    r.watchers.emplace(token, std::move(changed));
    return token;
}

void MidiLoopback::unwatch(int token)
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.watchers.erase(token);
}

std::unique_ptr<MidiLoopback::Sender> MidiLoopback::openSender()
{
    auto ring = std::make_shared<Ring>(m_options.senderCapacity);
    {
        const std::lock_guard<std::mutex> lock(m_core->ringsMutex);
        m_core->rings.push_back(ring);
    }
    return std::make_unique<RingSender>(m_core, std::move(ring));
}

void MidiLoopback::connect(Listener* listener)
{
    if (!listener)
        return;
    const std::lock_guard<std::mutex> lock(m_core->listenersMutex);
    if (std::find(m_core->listeners.begin(), m_core->listeners.end(), listener) == m_core->listeners.end())
        m_core->listeners.push_back(listener);
}

void MidiLoopback::disconnect(Listener* listener)
{
    const std::lock_guard<std::mutex> lock(m_core->listenersMutex);
    m_core->listeners.erase(
        std::remove(m_core->listeners.begin(), m_core->listeners.end(), listener), m_core->listeners.end());
}

bool MidiLoopback::inject(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    const std::lock_guard<std::mutex> lock(m_core->injectMutex);
    if (!m_core->injectRing->ring.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nowSeconds()))
        return false;
    sem_post(&m_core->wake);
    return true;
}

std::uint64_t MidiLoopback::deliveries() const
{
    return m_core->deliveries.load(std::memory_order_acquire);
}

void MidiLoopback::run()
{
    ulvo::Thread::setCurrentThreadName("MidiLoopback");
    // Like a unit's wire, as prompt as the system allows (refusal is fine).
    static_cast<void>(ulvoAudio::makeCurrentThreadRealtime(60));
    Core& core = *m_core;
    std::vector<std::uint8_t> record;
    std::vector<std::shared_ptr<Ring>> rings;
    const auto deliver = [&](const std::uint8_t* bytes, std::size_t count, double timestamp) {
        const std::size_t chunk = m_options.split > 0 ? m_options.split : count;
        for (std::size_t at = 0; at < count; at += chunk) {
            const std::size_t length = std::min(chunk, count - at);
            {
                const std::lock_guard<std::mutex> lock(core.listenersMutex);
                for (Listener* listener : core.listeners)
                    listener->midiBytes(bytes + at, length, timestamp);
            }
            core.deliveries.fetch_add(1, std::memory_order_acq_rel);
        }
    };
    for (;;) {
        while (sem_wait(&core.wake) != 0 && errno == EINTR) { }
        {
            const std::lock_guard<std::mutex> lock(core.ringsMutex);
            rings = core.rings;
        }
        for (const std::shared_ptr<Ring>& ring : rings) {
            for (long length = ring->ring.nextLength(); length >= 0; length = ring->ring.nextLength()) {
                record.resize(static_cast<std::size_t>(length));
                const double sent = ring->ring.read(record.data());
                const bool request = isIdentityRequest(record);
                if (request && !m_options.identityResponse.empty())
                    deliver(m_options.identityResponse.data(), m_options.identityResponse.size(), nowSeconds());
                else if (!request || !m_options.ignoresIdentityRequests)
                    deliver(record.data(), record.size(), sent);
            }
        }
        {
            // Senders that closed and have nothing left are forgotten.
            const std::lock_guard<std::mutex> lock(core.ringsMutex);
            core.rings.erase(std::remove_if(core.rings.begin(), core.rings.end(),
                                 [](const std::shared_ptr<Ring>& ring) {
                                     return ring->closed.load(std::memory_order_acquire) && ring->ring.nextLength() < 0;
                                 }),
                core.rings.end());
        }
        if (core.quit.load(std::memory_order_acquire))
            break;
    }
}

} // namespace ulvoMidi
