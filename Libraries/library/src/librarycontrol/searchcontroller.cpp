#include "library/librarycontrol/searchcontroller.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"

SearchController::SearchController(StateNode* parent, StateMap* stateMap)
    : RefcountedStateNode(parent, "SearchController", stateMap, parent != nullptr)
    , m_currentItemIndex(registerProperty("CurrentItemIndex", IntegerTranslator::createInitialState(0, 0, 0), 0))
    , m_currentContentOffset(registerProperty("CurrentContentOffset", DoubleTranslator::createInitialState(0.0), 0))
    , m_focusAreaControlAction(registerProperty(
          "FocusAreaControlAction", ActionTriggerTranslator::createInitialState(false, false, "", ""), 0))
{
}

SearchController::~SearchController()
{
    m_focusAreaControlAction = {};
    m_currentContentOffset = {};
    m_currentItemIndex = {};
}
