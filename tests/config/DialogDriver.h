// Helpers for the tests of the configuration interface and session: short
// forms of the user's steps on the controls of a dialog, page or window.
//
// Modal dialogs are driven by queuing the steps before the call that opens
// them: OnNextModal(steps) runs steps inside the next modal loop with the
// running window's handle.
#pragma once

#include "platform/ui/UiTypes.h"

#include <functional>
#include <string>

namespace drive {

// Queues steps to run inside the modal loop that starts next (or the one
// running now), with that loop's window.
void OnNextModal(std::function<void(HWND window)> steps);

HWND Control(HWND dialog, int id);
void SetText(HWND dialog, int id, const std::string& text);
std::string Text(HWND dialog, int id);
void Click(HWND dialog, int id); // as the user: nothing when disabled
bool IsChecked(HWND dialog, int id);
bool IsEnabled(HWND dialog, int id);
bool HasFocus(HWND dialog, int id);
// Whether the edit's whole text is selected.
bool IsAllSelected(HWND dialog, int id);

} // namespace drive
