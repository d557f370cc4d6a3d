#pragma once
// Packs tracks into a drive's library and nothing more: no list is made, every
// packed track is accepted and remembered (the universal ids of the drive's
// records, in the order they were reported).

#include "export/abstractpackingjob.h"

#include <QVector>

#include <mutex>

class PackTracksJob : public AbstractPackingJob
{
public:
    using AbstractPackingJob::AbstractPackingJob;

    QVector<qint64> packedTracks() const;

protected:
    int onTrackPacked(
        const std::shared_ptr<librarian::Track>& packedTrack, qint64 sourceUniversalId, int position) override;

private:
    mutable std::mutex m_mutex;
    QVector<qint64> m_packed;
};
