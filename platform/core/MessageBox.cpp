// The message-box entry point and its display-less presenter. The presenter is
// held under a lock so that a box shown on a worker thread while the framework
// installs its presenter sees either the old one or the new one, never a torn one.
#include "platform/core/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex presenterLock;
MessageBoxPresenter presenter; // empty: PresentOnStandardError

} // namespace

int DefaultButton(UINT style) {
    const UINT def = (style & MB_DEFMASK) >> 8; // 0, 1 or 2
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: {
        static const int buttons[] = {IDOK, IDCANCEL};
        return buttons[def < 2 ? def : 0];
    }
    case MB_YESNO: {
        static const int buttons[] = {IDYES, IDNO};
        return buttons[def < 2 ? def : 0];
    }
    case MB_YESNOCANCEL: {
        static const int buttons[] = {IDYES, IDNO, IDCANCEL};
        return buttons[def < 3 ? def : 0];
    }
    default:
        return IDOK;
    }
}

int PresentOnStandardError(const MessageBoxRequest& request) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    return DefaultButton(request.style);
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter next) {
    std::lock_guard<std::mutex> hold(presenterLock);
    MessageBoxPresenter previous = std::move(presenter);
    presenter = std::move(next);
    return previous;
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    MessageBoxRequest request{owner, text, caption, style};
    MessageBoxPresenter current;
    {
        // Copied out so that the box itself is shown without the lock held:
        // two workers' boxes must be able to wait at the same time.
        std::lock_guard<std::mutex> hold(presenterLock);
        current = presenter;
    }
    return current ? current(request) : PresentOnStandardError(request);
}
