#pragma once
// Jobs that run several jobs one after the other and look like one job.

#include "jobs/framework/progress.h"

#include <ThreadWeaver/Sequence>

#include <cstdint>
#include <vector>

// ThreadWeaver gives each element of a sequence an execute wrapper when it is
// added and frees it as the element's run ends: the wrappers of elements that
// never ran would stay behind when their sequence goes, each pointing at the
// sequence's storage. A sequence keeps each element's wrapper and the
// executor it wrapped, and frees the wrappers of the elements that never
// began when it goes (an element still ending frees its own).
class ElementWrappers
{
public:
    // After ThreadWeaver added `element`, whose executor was `before`.
    void added(ThreadWeaver::JobInterface* element, ThreadWeaver::Executor* before);
    // `elements` are the sequence's own (read under its lock).
    void freeWrappersOfElementsThatNeverRan(const std::vector<ThreadWeaver::JobPointer>& elements);

private:
    struct Wrapped {
        ThreadWeaver::JobInterface* element;
        ThreadWeaver::Executor* before;
        ThreadWeaver::Executor* wrapper;
    };
    std::vector<Wrapped> m_wrappers;
};

// The program's plain sequence: its elements are readable from outside, and
// an abort reaches every element.
class Sequence : public ThreadWeaver::Sequence
{
public:
    Sequence() = default;
    ~Sequence() override;
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    void addJob(ThreadWeaver::JobPointer job) override;

    ThreadWeaver::JobPointer jobAt(int index);
    // The number of elements; the caller holds mutex().
    int jobListLength_locked() const override;
    // Asks every element to abort, from the last to the first.
    void requestAbort() override;

private:
    ElementWrappers m_wrappers; // under mutex()
};

// A sequence whose elements report their progress to it; it passes each
// report on and adds one overall progress, each element weighted.
class SequenceWithProgress : public ThreadWeaver::Sequence,
                             public ulvoWeaver::ProgressInterface,
                             public ulvoWeaver::ProgressReporter
{
public:
    SequenceWithProgress() = default;
    ~SequenceWithProgress() override;
    SequenceWithProgress(const SequenceWithProgress&) = delete;
    SequenceWithProgress& operator=(const SequenceWithProgress&) = delete;

    // The job pointer the sequence's own reports carry (its outer decorator).
    void setSelf(const ThreadWeaver::JobPointer& self);

    void addJob(ThreadWeaver::JobPointer job) override;
    virtual void addJob(ThreadWeaver::JobPointer job, unsigned int weight);

    ThreadWeaver::JobPointer jobAt(int index);
    int jobListLength_locked() const override;

    // Element reports: passed on unchanged, then the overall value for the sequence.
    void setProgress(const ThreadWeaver::JobPointer& job, float progress) override;
    void setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message) override;

    // Makes the sequence every element's sink, and reports to `sink`.
    void setProgressInterface(ulvoWeaver::ProgressInterface* sink) override;
    ulvoWeaver::ProgressInterface* progressInterface() const override;

    // 0 for -1; the weights of elements 0..index; all of them past the end.
    unsigned int sumOfWeightsUpToJob(int index) const;
    // Asks every element to abort, first to last.
    void requestAbort() override;

private:
    ThreadWeaver::JobPointer ownJobPointer() const;
    // The weight of element `index` and the total, with a total of 0 falling
    // back to counting elements. Under mutex().
    unsigned int weightAt_locked(int index) const;
    unsigned int total_locked() const;
    unsigned int sumUpTo_locked(int index) const;

    ulvoWeaver::ProgressInterface* m_sink = nullptr;
    QWeakPointer<ThreadWeaver::JobInterface> m_self;
    std::vector<std::uint32_t> m_weights;
    std::uint32_t m_totalWeight = 0;
    ElementWrappers m_wrappers; // under mutex()
};

// The elements of a sequence of either kind, read under its mutex; empty for
// anything else.
std::vector<ThreadWeaver::JobPointer> sequenceElements(ThreadWeaver::JobInterface* job);
