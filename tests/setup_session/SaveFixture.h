// The state and the edits of the tests that cut a setup session's save short
// (SaveKillTest.cpp, SaveSessionChild.cpp): before the session, 200 user and
// 100 shared providers with all nine values and the application's settings;
// in the session, edits that reach every provider key (a new order, server and
// port for each), rename, move, delete and add some, and change three options.
#pragma once

class CSetupSheet;

namespace savefixture {

constexpr int kUserProviders = 200;
constexpr int kSharedProviders = 100;

// Writes the state before the session into both stores, one transaction each;
// false when the store refuses.
bool StoreStateBefore();

// The session's edits on an open setup sheet, before OK.
void EditSession(CSetupSheet& sheet);

} // namespace savefixture
