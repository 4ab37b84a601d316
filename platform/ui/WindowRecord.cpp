// The table of windows. See detail/WindowRecord.h.
#include "platform/ui/detail/WindowRecord.h"

#include <QHash>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/ui/CMenu.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/UiCore.h"

namespace ui {
namespace {

// Keeps the record of each window under its handle number and carries messages to the window's
// procedure. NewRecord assigns the handle, BindWidget ties a widget to the record, Publish copies
// class and title into the list read by the answering thread, and RemoveRecord undoes all of it.
// Deliver looks a handle up and calls its procedure; NotifyCommand and NotifyParent use it to
// reach a control's parent.
struct Table {
    std::mutex lock; // guards the maps' structure and the published directory
    // Handle numbers grow, so the map's order is the order of creation. The records are held by
    // pointer and keep their address while others come and go.
    std::map<std::uintptr_t, std::unique_ptr<WindowRecord>> records;
    QHash<const QWidget*, WindowRecord*> byWidget; // user-interface thread only
    std::vector<TopLevelEntry> published;
    // Raised before use, so the first handle is 0x10001. Numbers are not handed out again, so an
    // old handle does not come to name a newer window.
    std::uintptr_t nextHandle = 0x10000;
};

Table& TheTable() {
    static Table table;
    return table;
}

} // namespace

WindowRecord* NewRecord(WindowKind kind, const std::string& className) {
    Table& t = TheTable();
    auto record = std::make_unique<WindowRecord>();
    record->kind = kind;
    record->className = className;
    record->proc = &FrameworkWindowProc;
    WindowRecord* raw = record.get();
    std::lock_guard<std::mutex> hold(t.lock);
    std::uintptr_t value = ++t.nextHandle;
    // HWND_BROADCAST has a meaning of its own in PostMessage, so no window may get that value.
    if (value == reinterpret_cast<std::uintptr_t>(HWND_BROADCAST))
        value = ++t.nextHandle;
    raw->handle = reinterpret_cast<HWND>(value);
    t.records.emplace(value, std::move(record));
    return raw;
}

WindowRecord* Find(HWND hwnd) {
    if (!core::IsUiThread()) {
        std::fprintf(stderr,
                     "Corvex: the record of window %p was looked up off the "
                     "user-interface thread; ending.\n",
                     static_cast<void*>(hwnd));
        std::fflush(stderr);
        assert(!"window records are touched on the user-interface thread only");
        std::abort();
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.records.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == t.records.end() ? nullptr : it->second.get();
}

WindowRecord* FindByWidget(const QWidget* widget) {
    return TheTable().byWidget.value(widget, nullptr);
}

void BindWidget(WindowRecord* record, QWidget* widget) {
    record->widget = widget;
    TheTable().byWidget.insert(widget, record);
}

void RemoveRecord(HWND hwnd) {
    Table& t = TheTable();
    // Takes the record over so that it outlives the locked block. The mutex is not recursive: a
    // destructor that called back into this table under the lock would block.
    std::unique_ptr<WindowRecord> doomed;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        auto it = t.records.find(reinterpret_cast<std::uintptr_t>(hwnd));
        if (it == t.records.end())
            return;
        doomed = std::move(it->second);
        t.records.erase(it);
        std::erase_if(t.published, [&](const TopLevelEntry& e) { return e.handle == hwnd; });
    }
    if (doomed->widget)
        t.byWidget.remove(doomed->widget.data());
    // Freed outside the lock: the framework's own control object goes with it.
}

bool Exists(HWND hwnd) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.records.count(reinterpret_cast<std::uintptr_t>(hwnd)) != 0;
}

// Copies the address out under the lock, so the caller can make its socket request without holding
// it. out is left untouched when the result is false.
bool RemoteOf(HWND hwnd, RemoteAddress& out) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.records.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it == t.records.end() || it->second->kind != WindowKind::Remote)
        return false;
    out.socket = it->second->remoteSocket;
    out.id = it->second->remoteId;
    return true;
}

// Gives handles instead of records, so a caller can go through the list while windows disappear
// and check each one again. Oldest first.
std::vector<HWND> TopLevelWindows() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    std::vector<HWND> result;
    for (auto& [value, record] : t.records)
        if (record->kind != WindowKind::Remote && record->IsTopLevel() && !record->destroying)
            result.push_back(record->handle);
    return result;
}

void Publish(WindowRecord* record) {
    if (record->kind == WindowKind::Remote || !record->IsTopLevel())
        return;
    // Read before locking, so no widget code runs while the lock is held.
    const std::string title = record->widget ? record->widget->windowTitle().toStdString() : "";
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    // A window already listed is updated in place, so it keeps its position and never appears
    // twice.
    for (auto& e : t.published) {
        if (e.handle == record->handle) {
            e.className = record->className;
            e.title = title;
            return;
        }
    }
    t.published.push_back({record->handle, record->className, title});
}

std::vector<TopLevelEntry> PublishedWindows() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.published;
}

// Newest first, the reverse of TopLevelWindows, and with child windows and those being destroyed
// included.
std::vector<HWND> AllWindows() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    std::vector<HWND> result;
    for (auto it = t.records.rbegin(); it != t.records.rend(); ++it)
        if (it->second->kind != WindowKind::Remote)
            result.push_back(it->second->handle);
    return result;
}

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = Find(hwnd);
    if (!record || record->kind == WindowKind::Remote || !record->proc)
        return 0;
    // Find has released the lock by now, so the procedure may create, look up or remove windows,
    // its own included. Do not use record after this call.
    return record->proc(hwnd, message, wParam, lParam);
}

void NotifyCommand(HWND control, UINT code) {
    WindowRecord* record = Find(control);
    if (!record || !record->parent)
        return;
    // The id goes into the low word and the code into the high word: id 5 with code 2 gives
    // 0x00020005. Both are cut to 16 bits.
    Deliver(record->parent, WM_COMMAND, MAKEWPARAM(WORD(record->id), WORD(code)),
            reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, NMHDR* header) {
    WindowRecord* record = Find(control);
    if (!record || !record->parent)
        return 0;
    // The sender fields are filled in here, so the caller need not set them. The parent is called
    // directly, so header may live on the caller's stack.
    header->hwndFrom = control;
    header->idFrom = UINT(record->id);
    return Deliver(record->parent, WM_NOTIFY, WPARAM(record->id), reinterpret_cast<LPARAM>(header));
}

} // namespace ui
