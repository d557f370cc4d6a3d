#pragma once
// Track data for the engine tests whose decks sync: any file, with a grid of
// a tempo the test chooses (120 BPM unless named), which sync may follow.

#include "library/track/filetrackdata.h"
#include "library/track/itrackdata.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <QString>

#include <map>
#include <memory>

namespace enginetest
{

class GridTrackData : public FileTrackData
{
public:
    GridTrackData(const QString& path, std::shared_ptr<ulvoFileFormats> formats, double bpm = 120.0)
        : FileTrackData(path, std::move(formats))
    {
        setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 44100.0 * 60.0, 0.0, bpm, true)), false);
    }
    bool canBeSynchronized() const override { return true; }
};

class GridFactory : public ITrackDataFactory
{
public:
    explicit GridFactory(std::shared_ptr<ulvoFileFormats> formats)
        : ITrackDataFactory(formats)
        , m_formats(std::move(formats))
    {
    }
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        const auto it = tempos.find(path);
        return ulvo::refptr<ITrackData>(new GridTrackData(path, m_formats, it == tempos.end() ? 120.0 : it->second));
    }
    bool saveCacheEntries() override { return true; }

    // The tempo of each file given one; the others play at 120 BPM.
    std::map<QString, double> tempos;

private:
    std::shared_ptr<ulvoFileFormats> m_formats;
};

} // namespace enginetest
