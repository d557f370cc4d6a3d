#pragma once
// The progress of an analysis run as a person reads it, for standard error:
//   "3/12 done (27%), 1 failed, 14.2 tracks a minute, now click4.wav and 2 more"
// and the run's outcome for standard output:
//   "11 analysed, 1 failed (1 not analysable), 2 passed over"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <optional>

class ProgressReport
{
public:
    // What the run looks like at one moment.
    struct Figures {
        int done = 0; // ended by a result or a failure
        int total = 0; // the run's tracks, done ones included
        // The run's overall progress in [0, 1] (running tracks count their
        // part); none before the first report.
        std::optional<double> fraction;
        QStringList running; // paths in analysis, in start order
    };

    // The clock of the rate starts with the first track.
    void trackStarted();
    void trackFailed(bool forGood);
    void trackSkipped();

    // One progress line (no line end).
    QString line(const Figures& figures) const;
    // The run's outcome: `ended` tracks ended by a result or a failure.
    QString outcome(int ended) const;

    int failed() const { return m_failed; }
    int skipped() const { return m_skipped; }

private:
    // Tracks done a minute since the first start; none before there is one.
    std::optional<double> rate(int done) const;

    QElapsedTimer m_clock;
    int m_failed = 0;
    int m_failedForGood = 0;
    int m_skipped = 0;
};
