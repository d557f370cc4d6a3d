#pragma once
// The application's state map: notifications of notify-in-idle properties
// changed off the idle (main) thread wait for the engine's next idle tick.
// It also holds the filter that keeps the loaded configuration read-only.

#include "state/statemap.h"

#include <string>

class SimpleFilter;
class VantorTranslatorFactory;

class VantorStateMap : public StateMap
{
public:
    explicit VantorStateMap(VantorTranslatorFactory* factory, PipeWriterInterface* writer = nullptr);
    ~VantorStateMap() override;

    bool checkAndDeferStateChange(Property* property) override;

    // Closed after the configuration is loaded: the properties under the
    // read-only paths refuse every change from then on.
    SimpleFilter* readOnlyFilter() const { return m_readOnlyFilter.get(); }
    // Paths under "/Configuration/" and "/CrashHandling/".
    static bool isReadOnlyPath(const std::string& path);

private:
    const ulvo::refptr<SimpleFilter> m_readOnlyFilter;
};
