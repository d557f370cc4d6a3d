#pragma once
// The node "SearchController" under the librarian node: the state the
// interface keeps for its search view (current item, scroll offset, the
// focus-area control action). Nothing observes it.

#include "state/statemap.h"
#include "state/statenode.h"

class SearchController : public RefcountedStateNode
{
public:
    SearchController(StateNode* parent, StateMap* stateMap);
    ~SearchController() override;

private:
    ulvo::refptr<Property> m_currentItemIndex;
    ulvo::refptr<Property> m_currentContentOffset;
    ulvo::refptr<Property> m_focusAreaControlAction;
};
