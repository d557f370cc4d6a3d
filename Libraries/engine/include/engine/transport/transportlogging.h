#pragma once
// The logging categories of the deck transport (defined with the rest of the
// family in core): the play/cue control, and the state machine with its event
// firing ("[ Deck N ] ..." debug lines).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine_playcuecontrol)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine_playstatemachine)
