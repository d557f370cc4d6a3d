#pragma once
// Turns the folder tokens of sound-engine content paths into the user's
// folders: "$ImportedAudio/" and "$SampleMetaData/" when opening,
// "$RenderedDrumLoops" when resolving. A path that would leave its folder
// (a ".." after the token) is refused with a warning.

#include "soundengine/framework/zqfile.h"

#include "ulvo/refcounted.h"

#include <QString>

class StateMap;

class ZqVantorPathHandler : public ZqPathHandler
{
public:
    ZqVantorPathHandler();
    ~ZqVantorPathHandler() override;

    // The factory the engine installs; the caller owns the handler.
    static ZqPathHandler* newZqPathHandler();

    // The state tree the locations are read from ("/Client/Locations/...").
    void setStateMap(StateMap* map);

    // Changes nothing.
    int fixPath(char* path, int capacity) override;
    std::unique_ptr<ZqFile> openRead(const char* path) override;
    std::unique_ptr<ZqFile> openWrite(const char* path) override;
    // A new array (array delete by the caller), or null when the path has
    // no "$RenderedDrumLoops" token or is refused.
    char* resolvePath(const char* path) override;
    // resolvePath as a text ("" for null).
    std::string resolve(const char* path);

    // The expansion alone: null QString when the path does not start with
    // `token` + the rest, the expanded path otherwise; refused paths give
    // a null QString and `*refused` true.
    QString expand(
        const QString& path, const QString& token, const QString& location, bool requireSlash, bool* refused) const;

private:
    ulvo::refptr<StateMap> m_map;
};
