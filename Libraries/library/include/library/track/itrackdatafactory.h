#pragma once
// The source of the ITrackData objects of audio files (the library's factory
// is the implementation), and the keeper of the reader registry they share.

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <memory>

class ulvoFileFormats;

class ITrackDataFactory : public ulvo::refcounted
{
public:
    // Without a registry the factory makes one (with no file factory of its own).
    explicit ITrackDataFactory(std::shared_ptr<ulvoFileFormats> fileFormats);
    ~ITrackDataFactory() override;

    // The track data of the file at `path`.
    virtual ulvo::refptr<ITrackData> getTrackData(const QString& path) = 0;
    // Stores what the cached track data changed; true when every save succeeded.
    virtual bool saveCacheEntries() = 0;

    std::shared_ptr<ulvoFileFormats> fileFormats() const { return m_fileFormats; }

private:
    const std::shared_ptr<ulvoFileFormats> m_fileFormats;
};
