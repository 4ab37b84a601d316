// The two questions about dial-up connections, each answered with a list of its
// own that lives for the one call.
#include "providers/DialUp.h"

#include "platform/net/NetworkManagerLibrary.h"
#include "providers/DialUpEntryList.h"
#include "providers/NetworkEntryList.h"

const NetworkManagerLibrary* GetRasApi() {
    return NetworkManagerLibrary::Get();
}

bool IsRasAvailable() {
    const NetworkManagerLibrary* api = GetRasApi();
    return api && api->IsServiceRunning();
}

void GetDialUpEntryNames(KySet<KyString>& names) {
    names.RemoveAll();
    DialUpEntryList list;
    list.Update();
    for (int i = 0; i < list.GetSize(); ++i)
        names.Add(KyString(list.GetAt(i)));
}

bool IsDialUpConnectionActive(const std::string& name) {
    NetworkEntryList list;
    if (!IsRasAvailable())
        return false;
    return list.IsConnected(name);
}
