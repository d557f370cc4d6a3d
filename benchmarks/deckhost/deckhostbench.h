#pragma once
// What the deck host benchmarks share: a track-data factory over real files,
// the percentile of a set of timings and typed access to a property.

#include "library/track/itrackdatafactory.h"
#include "state/statemap.h"
#include "trackdata/readers/fileformats.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace deckhostbench
{

// Hands out a `Data` over every path; `args` follow the path and formats.
template <class Data, class... Args> class FileFactory : public ITrackDataFactory
{
public:
    explicit FileFactory(std::shared_ptr<ulvoFileFormats> formats, Args... args)
        : ITrackDataFactory(formats)
        , m_formats(std::move(formats))
        , m_args(args...)
    {
    }
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        return std::apply(
            [&](const Args&... args) { return ulvo::refptr<ITrackData>(new Data(path, m_formats, args...)); }, m_args);
    }
    bool saveCacheEntries() override { return true; }

private:
    const std::shared_ptr<ulvoFileFormats> m_formats;
    const std::tuple<Args...> m_args;
};

inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

template <class T> ulvo::refptr<T> at(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return ulvo::refptr<T>(qobject_cast<T*>(translator.get()));
}

} // namespace deckhostbench
