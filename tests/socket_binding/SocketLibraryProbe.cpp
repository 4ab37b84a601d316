// A small program for the tests of elevated processes: it finds and loads the
// socket library as the relay does and prints, one "name=value" line each,
// the library it chose, whether it loaded, and the locations the overrides
// would move. A copy of it is given a file capability by the test.
#include "platform/core/Environment.h"
#include "platform/core/Locations.h"
#include "platform/sockets/SocketModule.h"

#include <cstdio>
#include <string>

int main() {
    const std::string library = sockmod::LocateSocketLibrary(sockmod::ChooseSocketLibrary());
    void* module = sockmod::LoadModule(library);
    std::printf("elevated=%d\n", environment::Elevated() ? 1 : 0);
    std::printf("library=%s\n", library.c_str());
    std::printf("loaded=%d\n", module != nullptr ? 1 : 0);
    std::printf("user-store=%s\n", locations::UserStoreFile().c_str());
    std::printf("machine-store=%s\n", locations::MachineStoreFile().c_str());
    std::printf("runtime=%s\n", locations::RuntimeDir().c_str());
    std::printf("autostart=%s\n", locations::AutostartDir().c_str());
    std::printf("nm=%s\n", environment::Override("CORVEX_NM_LIBRARY").c_str());
    std::printf("open=%s\n", environment::Override("CORVEX_OPEN").c_str());
    return 0;
}
