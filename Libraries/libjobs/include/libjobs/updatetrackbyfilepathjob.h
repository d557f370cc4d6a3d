#pragma once
// Stores a new analysed tempo for the track of a file path (the user changed
// the tempo of the track on a deck). Jobs for the same path, the very same
// tempo and the same flag are the same job.

#include "jobs/framework/job.h"

#include <QString>

#include <memory>

namespace librarian
{
class Librarian;
} // namespace librarian

class UpdateTrackByFilePathJob : public IdempotentJob
{
public:
    // With `onlyWhenAnalyzed` a track whose performance data is not analysed
    // keeps its tempo and the job fails.
    UpdateTrackByFilePathJob(
        const std::shared_ptr<librarian::Librarian>& librarian, QString path, double bpm, bool onlyWhenAnalyzed);

    bool isSameAs(const IdempotentJob* other) const override;
    void idempotentRun(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

    // Tempos closer than the double epsilon, or within a relative 1e-5 of
    // the larger one, are the same tempo.
    static bool isSameTempo(double stored, double given);

private:
    std::weak_ptr<librarian::Librarian> m_librarian;
    QString m_path;
    double m_bpm;
    bool m_onlyWhenAnalyzed;
};
