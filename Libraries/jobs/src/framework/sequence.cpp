#include "jobs/framework/sequence.h"

#include <QMutexLocker>

#include <algorithm>

namespace
{

template <class S> std::vector<ThreadWeaver::JobPointer> elementsOf(S& sequence)
{
    std::vector<ThreadWeaver::JobPointer> elements;
    QMutexLocker lock(sequence.mutex());
    const int count = sequence.jobListLength_locked();
    elements.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        elements.push_back(sequence.jobAt(i));
    return elements;
}

} // namespace

void ElementWrappers::added(ThreadWeaver::JobInterface* element, ThreadWeaver::Executor* before)
{
    if (element == nullptr)
        return;
    ThreadWeaver::Executor* const wrapper = element->executor();
    if (wrapper != before)
        m_wrappers.push_back({ element, before, wrapper });
}

// An element that began has its wrapper removed and freed by ThreadWeaver as
// its run ends, after it told the sequence so: the last element's worker may
// let go of the sequence, or the thread that heard of the sequence's end may,
// while that element still ends, its wrapper still on top. So only an
// element that never began (new, or queued and taken out again) has its
// wrapper freed here. Its wrapper points at this sequence and is read by
// nothing once the sequence goes: the element gets its executor back (a
// later run elsewhere runs as it would have before it joined) and the
// wrapper is freed. Its type is ThreadWeaver's own (not in its headers); it
// holds plain pointers only, so its storage is all there is to free.
void ElementWrappers::freeWrappersOfElementsThatNeverRan(const std::vector<ThreadWeaver::JobPointer>& elements)
{
    for (const Wrapped& wrapped : m_wrappers) {
        const bool held = std::any_of(elements.begin(), elements.end(),
            [&](const ThreadWeaver::JobPointer& element) { return element.data() == wrapped.element; });
        if (!held || wrapped.element->status() >= ThreadWeaver::JobInterface::Status_Running
            || wrapped.element->executor() != wrapped.wrapper)
            continue;
        wrapped.element->setExecutor(wrapped.before);
        ::operator delete(static_cast<void*>(wrapped.wrapper));
    }
    m_wrappers.clear();
}

Sequence::~Sequence()
{
    m_wrappers.freeWrappersOfElementsThatNeverRan(elementsOf(*this));
}

void Sequence::addJob(ThreadWeaver::JobPointer job)
{
    ThreadWeaver::Executor* const before = job ? job->executor() : nullptr;
    ThreadWeaver::Sequence::addJob(job);
    QMutexLocker lock(mutex());
    m_wrappers.added(job.data(), before);
}

SequenceWithProgress::~SequenceWithProgress()
{
    m_wrappers.freeWrappersOfElementsThatNeverRan(elementsOf(*this));
}

ThreadWeaver::JobPointer Sequence::jobAt(int index)
{
    return ThreadWeaver::Sequence::jobAt(index);
}

int Sequence::jobListLength_locked() const
{
    return ThreadWeaver::Sequence::jobListLength_locked();
}

void Sequence::requestAbort()
{
    // Elements are read under the lock, asked without it.
    const std::vector<ThreadWeaver::JobPointer> elements = elementsOf(*this);
    for (auto element = elements.rbegin(); element != elements.rend(); ++element)
        if (*element)
            (*element)->requestAbort();
}

void SequenceWithProgress::setSelf(const ThreadWeaver::JobPointer& self)
{
    QMutexLocker lock(mutex());
    m_self = self;
}

void SequenceWithProgress::addJob(ThreadWeaver::JobPointer job)
{
    addJob(job, 1);
}

void SequenceWithProgress::addJob(ThreadWeaver::JobPointer job, unsigned int weight)
{
    ThreadWeaver::Executor* const before = job ? job->executor() : nullptr;
    ThreadWeaver::Sequence::addJob(job);
    QMutexLocker lock(mutex());
    m_wrappers.added(job.data(), before);
    if (m_sink != nullptr)
        ulvoWeaver::installProgressInterface(job.data(), this);
    m_weights.push_back(weight);
    m_totalWeight += weight;
}

ThreadWeaver::JobPointer SequenceWithProgress::jobAt(int index)
{
    return ThreadWeaver::Sequence::jobAt(index);
}

int SequenceWithProgress::jobListLength_locked() const
{
    return ThreadWeaver::Sequence::jobListLength_locked();
}

void SequenceWithProgress::setProgressInterface(ulvoWeaver::ProgressInterface* sink)
{
    QMutexLocker lock(mutex());
    m_sink = sink;
    const int count = jobListLength_locked();
    for (int i = 0; i < count; ++i)
        ulvoWeaver::installProgressInterface(jobAt(i).data(), this);
}

ulvoWeaver::ProgressInterface* SequenceWithProgress::progressInterface() const
{
    QMutexLocker lock(mutex());
    return m_sink;
}

unsigned int SequenceWithProgress::weightAt_locked(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_weights.size())
        return 0;
    return m_totalWeight == 0 ? 1u : m_weights[static_cast<std::size_t>(index)];
}

unsigned int SequenceWithProgress::total_locked() const
{
    return m_totalWeight == 0 ? static_cast<unsigned int>(m_weights.size()) : m_totalWeight;
}

unsigned int SequenceWithProgress::sumUpTo_locked(int index) const
{
    if (index < 0)
        return 0;
    const std::size_t end = std::min(static_cast<std::size_t>(index) + 1, m_weights.size());
    unsigned int sum = 0;
    for (std::size_t i = 0; i < end; ++i)
        sum += m_totalWeight == 0 ? 1u : m_weights[i];
    return sum;
}

unsigned int SequenceWithProgress::sumOfWeightsUpToJob(int index) const
{
    QMutexLocker lock(mutex());
    return sumUpTo_locked(index);
}

ThreadWeaver::JobPointer SequenceWithProgress::ownJobPointer() const
{
    QMutexLocker lock(mutex());
    return m_self.toStrongRef();
}

void SequenceWithProgress::setProgress(const ThreadWeaver::JobPointer& job, float progress)
{
    ulvoWeaver::ProgressInterface* sink = nullptr;
    float overall = 0.0f;
    ThreadWeaver::JobPointer self;
    {
        QMutexLocker lock(mutex());
        sink = m_sink;
        const int count = jobListLength_locked();
        if (sink == nullptr || count == 0)
            return;
        int index = -1;
        for (int i = 0; i < count && index < 0; ++i)
            if (jobAt(i) == job)
                index = i;
        if (index < 0)
            return;
        const unsigned int total = total_locked();
        const float unit = total == 0 ? 0.0f : 1.0f / static_cast<float>(total);
        overall = static_cast<float>(sumUpTo_locked(index - 1)) * unit;
        if (progress > 0.0f)
            overall += unit * progress * static_cast<float>(weightAt_locked(index));
        overall = std::clamp(overall, 0.0f, 1.0f);
        self = m_self.toStrongRef();
    }
    sink->setProgress(job, progress);
    sink->setProgress(self, overall);
}

void SequenceWithProgress::setProgressMessage(const ThreadWeaver::JobPointer&, const QString& message)
{
    ulvoWeaver::ProgressInterface* sink = progressInterface();
    if (sink != nullptr)
        sink->setProgressMessage(ownJobPointer(), message);
}

void SequenceWithProgress::requestAbort()
{
    const std::vector<ThreadWeaver::JobPointer> elements = elementsOf(*this);
    for (const ThreadWeaver::JobPointer& element : elements)
        if (element)
            element->requestAbort();
}

std::vector<ThreadWeaver::JobPointer> sequenceElements(ThreadWeaver::JobInterface* job)
{
    if (auto* plain = dynamic_cast<Sequence*>(job))
        return elementsOf(*plain);
    if (auto* withProgress = dynamic_cast<SequenceWithProgress*>(job))
        return elementsOf(*withProgress);
    return {};
}
