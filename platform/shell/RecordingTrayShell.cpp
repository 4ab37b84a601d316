// The recording notification area of the tests. See RecordingTrayShell.h.
#include "platform/shell/RecordingTrayShell.h"

#include <algorithm>
#include <iterator>

// Stands in for the desktop's notification area by keeping icons in a map and logging each request
// with its answer. Construction installs the object and remembers the shell it displaced, so
// nested instances must be destroyed in reverse order. One mutex guards the icons, the log and the
// count of failures still to give.
RecordingTrayShell::RecordingTrayShell() {
    previous = SetTrayShell(this);
}

RecordingTrayShell::~RecordingTrayShell() {
    SetTrayShell(previous);
}

bool RecordingTrayShell::Notify(DWORD request, const TrayIconData& data) {
    std::lock_guard<std::mutex> hold(lock);
    const auto key = std::make_pair(data.hWnd, data.uID);
    const auto found = icons.find(key);
    bool succeeded = false;
    // A forced failure is used up before the request is looked at, so it leaves the icons
    // unchanged.
    if (failures > 0) {
        --failures;
    } else if (request == NIM_ADD) {
        succeeded = found == icons.end();
        if (succeeded) {
            icons[key] = data;
        }
    } else if (request == NIM_MODIFY) {
        succeeded = found != icons.end();
        if (succeeded) {
            TrayIconData& held = found->second;
            if (data.uFlags & NIF_MESSAGE) {
                held.uCallbackMessage = data.uCallbackMessage;
            }
            if (data.uFlags & NIF_ICON) {
                held.hIcon = data.hIcon;
            }
            if (data.uFlags & NIF_TIP) {
                std::copy(std::begin(data.szTip), std::end(data.szTip), std::begin(held.szTip));
            }
            // Flags add up: an icon added with NIF_MESSAGE (1) and modified with NIF_TIP (4) holds
            // 5.
            held.uFlags |= data.uFlags;
        }
    } else if (request == NIM_DELETE) {
        succeeded = found != icons.end();
        if (succeeded) {
            icons.erase(found);
        }
    }
    // Failed and unknown requests are logged too, with the data as passed, not the merged record.
    requests.push_back({request, data, succeeded});
    return succeeded;
}

std::vector<RecordingTrayShell::Request> RecordingTrayShell::Requests() const {
    std::lock_guard<std::mutex> hold(lock);
    return requests;
}

void RecordingTrayShell::ClearRequests() {
    std::lock_guard<std::mutex> hold(lock);
    requests.clear();
}

void RecordingTrayShell::FailNext(int n) {
    std::lock_guard<std::mutex> hold(lock);
    // Adds to what is pending: FailNext(2) and then FailNext(1) fail the next three requests.
    failures += n;
}

void RecordingTrayShell::LoseIcons() {
    std::lock_guard<std::mutex> hold(lock);
    // The log stays; a later modify fails until the owner adds its icon again.
    icons.clear();
}

bool RecordingTrayShell::Holds(HWND owner, UINT id) const {
    std::lock_guard<std::mutex> hold(lock);
    return icons.count({owner, id}) != 0;
}

TrayIconData RecordingTrayShell::Icon(HWND owner, UINT id) const {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = icons.find({owner, id});
    // A missing icon gives a default record, so only Holds can tell it from a blank one.
    return found != icons.end() ? found->second : TrayIconData{};
}
