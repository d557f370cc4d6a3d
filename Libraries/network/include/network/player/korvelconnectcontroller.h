#pragma once
// The connect feature's node "KorvelConnect" under the client's node: one
// editable text, "StartConnectTo", for whoever addresses it by path. The
// controller itself does not react to it.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QObject>

class KorvelConnectController : public QObject, public StateNode
{
    Q_OBJECT

public:
    static constexpr char kStartConnectToName[] = "StartConnectTo";

    KorvelConnectController(StateNode* parent, StateMap* map);
    ~KorvelConnectController() override;

private:
    ulvo::refptr<Property> m_startConnectTo;
};
