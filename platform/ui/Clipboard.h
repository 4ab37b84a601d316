// The desktop's clipboard, for text: what a "Copy" command puts there and what
// a paste would take. User-interface thread only. Without a display (the
// offscreen platform) the clipboard lives inside this process, which is how
// tests read back what was copied.
#pragma once

#include "platform/ui/UiTypes.h"

#include <string>

// Replaces the clipboard's contents with the text (UTF-8). FALSE when the
// framework is not running or when called off the user-interface thread.
BOOL SetClipboardText(const std::string& text);
// The clipboard's text now; empty when it holds none.
std::string GetClipboardText();
