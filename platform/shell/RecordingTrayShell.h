// A notification area that records every request, for tests of the icon's
// owners. It keeps the set of icons it holds, answers as the real one does
// (an add of an icon it has fails, a modify or delete of one it lacks fails),
// and can be told to fail requests or to lose its icons, as a desktop panel
// that restarts does. While it lives it is the shell in use.
#pragma once

#include "platform/shell/TrayShell.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

class RecordingTrayShell : public TrayShell {
public:
    struct Request {
        DWORD request;     // NIM_ADD, NIM_MODIFY, NIM_DELETE
        TrayIconData data; // the record as passed
        bool succeeded;    // the answer given
    };

    RecordingTrayShell();           // installs itself (SetTrayShell)
    ~RecordingTrayShell() override; // puts the previous shell back

    RecordingTrayShell(const RecordingTrayShell&) = delete;
    RecordingTrayShell& operator=(const RecordingTrayShell&) = delete;

    bool Notify(DWORD request, const TrayIconData& data) override;

    // Every request so far, in order.
    std::vector<Request> Requests() const;
    void ClearRequests();

    // The next n requests fail whatever they are (counted after those already queued).
    void FailNext(int n = 1);
    // Forgets every icon, as a restarted panel does; no request is recorded.
    void LoseIcons();

    // Whether the icon (owner, number) is shown, and the record it holds now
    // (the add's fields, updated by each modify).
    bool Holds(HWND owner, UINT id) const;
    TrayIconData Icon(HWND owner, UINT id) const;

private:
    mutable std::mutex lock;
    std::vector<Request> requests;
    std::map<std::pair<HWND, UINT>, TrayIconData> icons;
    int failures = 0;
    TrayShell* previous = nullptr;
};
