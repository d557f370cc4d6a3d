#include "network/player/korvelconnectcontroller.h"

#include "state/translators/stringtranslator.h"

KorvelConnectController::KorvelConnectController(StateNode* parent, StateMap* map)
    : QObject(nullptr)
    , StateNode(parent, "KorvelConnect", map, parent != nullptr)
{
    m_startConnectTo = registerProperty(kStartConnectToName, StringTranslator::createInitialState(), 0);
}

KorvelConnectController::~KorvelConnectController() = default;
