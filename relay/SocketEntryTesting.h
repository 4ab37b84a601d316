// For tests only: a seam in the socket library binding (SocketEntryTable.h)
// through which a test replaces entries of the process-wide table, the way a
// system-call table is overridden entry by entry. A test wraps accept or recv,
// for instance, so that it knows when a relay thread has entered the call: the
// wrapper records that, then calls the library's entry that it replaced.
//
// The program never sets an edit. The socket calls pay nothing for the seam:
// they read the table as before, and the edit is applied only when a table is
// built (LoadSocketLibrary), under the binding's own lock.
#pragma once

#include "relay/SocketEntryTable.h"

// Changes a freshly resolved table in place: it may replace any entry point,
// keeping the replaced one (the library's, or its stand-in) to call on.
using SocketEntryEdit = void (*)(SocketEntryTable& table);

// Sets the edit applied to every process-wide table built from now on, and at
// once to the table that exists now, if any; nullptr stops editing new tables.
// Call it while no other thread makes socket calls (before the test starts the
// threads it watches, after it has ended them). A table that has been edited
// keeps its entries until it is discarded with the last socket object, so the
// replacements must stay callable for as long as the process may use them
// (plain functions with state of static duration).
void SetSocketEntryEdit(SocketEntryEdit edit);
