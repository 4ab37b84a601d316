// What the rest of the program asks about dial-up connections: the names to offer
// for a provider's connection, and whether a named connection is active now.
// Both work without the network-connection service: no names, nothing active.
#pragma once

#include "General/KySet.h"
#include "General/KyString.h"

#include <string>

class NetworkManagerLibrary;

// The binding of the network-connection service, or nullptr without it.
const NetworkManagerLibrary* GetRasApi();

// True when the service is there and answers.
bool IsRasAvailable();

// Fills names with every phonebook entry name, sorted and without duplicates;
// the built-in network names are not among them. Empty without the service.
void GetDialUpEntryNames(KySet<KyString>& names);

// True when the connection named name is active: always for the built-in
// network names while the service is available, never without it.
bool IsDialUpConnectionActive(const std::string& name);
