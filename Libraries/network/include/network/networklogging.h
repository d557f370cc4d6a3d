#pragma once
// The network area's logging categories. "ulvo.vantor.network" belongs to the
// program's family (defined in core); discovery and the network exchange have
// their own families, defined here, with warnings and above enabled by default.

#include "ulvo/logging.h"

Q_DECLARE_LOGGING_CATEGORY(log_vantor_network)

// LAN discovery: datagrams, hosts, the discoverer and its host model.
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_discoverer)

// The network exchange.
Q_DECLARE_LOGGING_CATEGORY(log_network)
Q_DECLARE_LOGGING_CATEGORY(log_network_directory)
Q_DECLARE_LOGGING_CATEGORY(log_network_host)
Q_DECLARE_LOGGING_CATEGORY(log_network_service)
Q_DECLARE_LOGGING_CATEGORY(log_network_service_packetstream)
Q_DECLARE_LOGGING_CATEGORY(log_network_service_timecontroller)
Q_DECLARE_LOGGING_CATEGORY(log_network_server)
Q_DECLARE_LOGGING_CATEGORY(log_network_connection)
Q_DECLARE_LOGGING_CATEGORY(log_network_threadindicator)

namespace ulvo
{
// Creates the discovery and exchange categories and logs "init <name>" to
// each whose debug output is enabled. Runs once when the program is loaded.
void announceNetworkLoggingCategories();
} // namespace ulvo
