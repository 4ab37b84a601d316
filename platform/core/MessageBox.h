// The one message-box function of the program. Every box goes through
// MessageBox(), from any thread: the calling thread waits for the answer.
// MessageBoxWithoutWaiting() is for the threads that must never wait for a
// person (the relay's): it shows the box on a thread of its own, through the
// same MessageBox() path, and does not stack a box on one with the same text.
//
// Who answers is a replaceable presenter:
//   - the window framework installs its Qt presenter when a display is there
//     (the user-interface thread stays live while a worker waits);
//   - without one, the default presenter writes one line "caption: text" to
//     standard error and takes the box's default button;
//   - tests install an answerer that records each box and scripts the button.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstddef>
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

// Whether a box shown now becomes its line on standard error: the installed
// presenter is the display-less one (no display, or the offscreen platform,
// as under the user unit), not the Qt one and not a test's answerer.
bool MessageBoxesGoToStandardError();

// Shows a box without waiting for its answer: beforeShowing (if given), then
// MessageBox() through the installed presenter, both on a thread of its own;
// the caller returns at once. Any thread may call it.
//
// While a box with the same text is still unanswered, the call shows nothing
// (beforeShowing is not run) and is counted in FoldedMessageBoxCount(). A
// presenter that answers at once (the standard-error one, where no display
// exists) never keeps a box on screen, so there every call prints its line.
//
// Returns true when a box is on its way, false when nothing is shown for this
// call: folded into the open box, or no thread could be started (then the
// box's line goes to standard error at once, without beforeShowing).
//
// beforeShowing and the presenter may be called after the caller has gone:
// they must not use objects that may end before WaitForMessageBoxes() returns.
bool MessageBoxWithoutWaiting(HWND owner, const std::string& text, const std::string& caption,
                              UINT style, std::function<void()> beforeShowing = {});

// Calls of MessageBoxWithoutWaiting() that showed nothing because a box with
// their text was open, since the process started.
std::size_t FoldedMessageBoxCount();

// Boxes of MessageBoxWithoutWaiting() whose thread has not finished yet: still
// in beforeShowing, open, or just answered. The thread has let go of the
// presenter and of beforeShowing before it is no longer counted.
std::size_t PendingMessageBoxCount();

// Waits until PendingMessageBoxCount() is 0. Not on a thread that a pending box
// needs (the user-interface thread, while beforeShowing or the presenter calls
// on it): that thread runs its loop until PendingMessageBoxCount() is 0 instead.
void WaitForMessageBoxes();
