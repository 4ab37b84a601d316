// The texts of a local port that cannot be opened (see LocalPortTexts.h).
#include "app/LocalPortTexts.h"

#include "platform/core/PeerProcess.h"
#include "platform/sockets/SocketApi.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

std::string LocalPortFailureText(UINT port, std::int32_t code, const std::string& programPath) {
    const std::string portText = std::to_string(port);
    if (code == ws::WSAEACCES)
        return FormatResourceString(IDS_LOCAL_PORT_PRIVILEGED, portText,
                                    FormatResourceString(IDS_CAPABILITY_ADVICE, programPath));
    const std::string text = LoadResourceString(IDS_LOCAL_SERVER_FAILED);
    if (code != ws::WSAEADDRINUSE)
        return text;
    const std::optional<PortHolder> holder = FindPortHolder(static_cast<std::uint16_t>(port));
    if (!holder)
        return text + "\n\n" + FormatResourceString(IDS_LOCAL_PORT_HELD, portText);
    return text + "\n\n" +
           FormatResourceString(IDS_LOCAL_PORT_HELD_BY, portText,
                                holder->command + " (process " + std::to_string(holder->pid) + ")");
}
