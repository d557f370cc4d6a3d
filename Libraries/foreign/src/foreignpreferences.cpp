#include "foreign/foreignpreferences.h"

#include "foreign/formats/ituneslibraryfiles.h"

#include "state/translators/stringtranslator.h"

ForeignPreferences::ForeignPreferences(StateMap* map)
    : PreferenceSet(map, &ForeignPreferences::initialState)
{
}

ForeignPreferences::ForeignPreferences(StateMap* map, PathOf path)
    : PreferenceSet(map, std::move(path))
{
}

State ForeignPreferences::initialState(ForeignPreference preference, StateMap*)
{
    switch (preference) {
    case ForeignPreference::ITunesLibraryXmlPath:
        return StringTranslator::createInitialState(foreign::itunes::defaultITunesLibraryPath().toStdString(), false);
    case ForeignPreference::TraktorNmlPath:
    case ForeignPreference::RekordBoxXmlPath:
        return StringTranslator::createInitialState(std::string(), false);
    case ForeignPreference::Count:
        break;
    }
    return State();
}
