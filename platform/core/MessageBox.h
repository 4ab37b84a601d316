// The one message-box function of the program. Every box goes through
// MessageBox(), from any thread: the calling thread waits for the answer.
//
// Who answers is a replaceable presenter:
//   - the window framework installs its Qt presenter when a display is there
//     (the user-interface thread stays live while a worker waits);
//   - without one, the default presenter writes one line "caption: text" to
//     standard error and takes the box's default button;
//   - tests install an answerer that records each box and scripts the button.
#pragma once

#include "platform/core/WinTypes.h"

#include <functional>
#include <string>

struct MessageBoxRequest {
    HWND owner = nullptr; // owner window, or nullptr for none
    std::string text;     // the message
    std::string caption;  // the title bar text
    UINT style = MB_OK;   // MB_* buttons, icon and default button
};

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Shows a box and returns the button pressed (IDOK, IDYES, ...).
int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style);

// Replaces the presenter; an empty function restores the default presenter.
// Returns the presenter that was installed before, so a caller can put it back.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The button a box of this style takes when nobody can answer it: the button
// named by MB_DEFBUTTONn among the buttons of its MB_TYPEMASK kind.
int DefaultButton(UINT style);

// The default, display-less presenter: one line on standard error, default button.
int PresentOnStandardError(const MessageBoxRequest& request);
