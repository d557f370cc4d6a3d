#pragma once
// Holds the library node's "Collections" on "Crates" and "Playlists" while a
// switch (the song edit mode of embedded configurations) is on: a replace
// that selects any other entry of the property's current list is vetoed.
// Modifies, requests and infos pass, and so does every change while the
// switch, or the filtered property's string list, is missing.

#include "state/property.h"

#include "ulvo/refcounted.h"

class CollectionsPropertyFilter : public Property::Filter
{
public:
    explicit CollectionsPropertyFilter(const ulvo::refptr<Property>& switchProperty);
    ~CollectionsPropertyFilter() override;

    bool checkStateOperation(StateChannel::MessageType type, const State& state) override;

private:
    ulvo::refptr<Property> m_switch;
};
