// The running application set up for tests that open the configuration
// session: the setup sheet's phonebook comes from the stand-in of the
// network-connection service's library (with no entries), never from the
// machine's service, and the store holds a local port that was free a moment
// ago, so the relay can start on it.
#pragma once

#include "tests/app/support/RunningApp.h"

namespace apptest {

class SessionReadyApp : public RunningApp {
protected:
    void SetUp() override;

    unsigned port = 0; // the stored local port
};

} // namespace apptest
