// The per-user window directory (internal): how FindWindow reaches the
// top-level windows of this user's other processes.
//
// Each running framework keeps one Unix-domain socket in
// locations::UsableRuntimeDir()/windows (the folder mode 0700, the socket 0600),
// named after its process ID, and answers on it from a thread of its own:
//   LIST                         its top-level windows: "id<TAB>class<TAB>title" lines
//   POST id message wParam lParam  PostMessage of WM_NULL or a WM_USER-range message
//   SHOW id command               ShowWindow with SW_RESTORE, SW_SHOW or SW_SHOWNORMAL
//   FRONT id                      SetForegroundWindow
// The answer to the last three is "OK" or "NO". A peer whose user ID (from
// SO_PEERCRED) is not this process's is closed without a word, and so is any
// other request.
#pragma once

#include "platform/ui/UiTypes.h"

#include <string>

#include "platform/ui/detail/WindowRecord.h"

namespace ui::directory {

// Opens this process's socket and starts the answering thread; false (and no
// publication) when the folder cannot be made safe or the socket not bound.
bool Start();
void Stop();
// The socket path of this process ("" when not published).
std::string OwnSocket();

// Searches the other processes' windows; a new remote record, or nullptr.
HWND Find(const char* className, const char* title);

bool Post(const RemoteAddress& remote, UINT message, WPARAM wParam, LPARAM lParam);
bool Show(const RemoteAddress& remote, int command);
bool Front(const RemoteAddress& remote);

} // namespace ui::directory
