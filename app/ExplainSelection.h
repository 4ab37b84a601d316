// corvex --explain: which provider a connection made now would go to, and why,
// printed without starting the relay, without the instance check and without a
// display. With Auto Select on it shows what auto-selection looks at (the
// machine's own addresses as the relay sees them, their reverse names, the
// active network connections), then every provider in the order auto-selection
// tries them, with its rule and whether that rule holds now, and the result.
// With Auto Select off it shows the fixed provider, the stored "Current
// Provider". When any provider has a sign-in, a last part shows each
// provider's method, user name and where its secret is kept (the keyring, the
// file, or missing), never the secret; an OAuth 2.0 provider's line is
// followed by its sign-in status, as the provider dialog shows it ("Signed in
// as ...", "Not signed in"; "Sign-in needed again: ..." is what the running
// relay learns from the server, which this separate process does not ask).
//
// The settings and both provider lists are read from the store as the main
// window reads them, and nothing is written: a store file that does not exist
// yet is not made, and no key is created.
#pragma once

#include <cstdio>

// Starts the socket support as a start of the program does, reads the product
// names from the version block, gathers what the report needs and writes it to
// out. Returns the exit status: 0 when the report is written; 1 when the system
// has no socket support or the user's store cannot be read, each said in one
// line on standard error.
int ExplainSelection(std::FILE* out);
