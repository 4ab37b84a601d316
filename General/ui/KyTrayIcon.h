// KyTrayIcon: one icon in the desktop's notification area on behalf of an owner
// window. It adds, updates and removes the icon through the notification-area
// shell (platform/shell/TrayShell.h), remembers whether the icon is shown,
// has mouse events on the icon reach the owner as the owner's chosen callback
// message, and puts the icon back when a notification area (re)appears: it
// watches the messages of the owner's top-level window for "TaskbarCreated".
//
// The object neither owns nor destroys the icon image. Requests to the shell
// are serialised by the object's lock, and every operation takes it, so the
// icon may be updated from more than one thread; Create and Detach (which hook
// the owner's window) belong on the user-interface thread.
#pragma once

#include "General/ui/CSubclassWnd.h"
#include "platform/shell/TrayShell.h"
#include "platform/ui/UiTypes.h"

#include <mutex>
#include <string>

class CWnd;

class KyTrayIcon : public CSubclassWnd {
public:
    // Thrown by value by Create and SetOwner when no owner window is given.
    class ParentIsNullException {};

    // Hidden, no icon, no callback message, empty tip, no owner.
    KyTrayIcon();
    // Removes the icon if it is shown; the base then stops watching the window.
    ~KyTrayIcon() override;

    // Takes the icon down if shown, then sets owner, tip and callback message
    // and starts watching the messages of the owner's top-level window.
    // Returns true. Throws ParentIsNullException when owner is nullptr.
    bool Create(CWnd* owner, UINT callbackMessage, const std::string& tip);

    // With an image: stores it and, if shown, updates the icon. With nullptr:
    // stores it and, if shown, removes the icon.
    void SetIcon(HICON icon);
    // Store the value and, if shown, update the icon.
    void SetTip(const std::string& tip);
    void SetCallbackMessage(UINT message);
    // Stores the owner and its handle and, if shown, updates the icon.
    // Throws ParentIsNullException when owner is nullptr.
    void SetOwner(CWnd* owner);

    // If shown, updates the icon; else adds it when an image is set.
    void Show();
    // If shown, removes the icon.
    void Hide();
    // Stops watching the owner's window if it is watched. Returns true.
    bool Detach();

    bool IsVisible() const;
    HICON GetIcon() const;
    std::string GetTip() const;
    UINT GetCallbackMessage() const;
    CWnd* GetOwner() const;

    // On "TaskbarCreated": Hide, then Show. Every message then goes on to the
    // window's own handling, whose result is returned.
    LRESULT OnHookedMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // One request to the shell (NIM_ADD, NIM_MODIFY, NIM_DELETE) with the
    // icon's current data. A modify while hidden does nothing. A failed
    // request marks the icon hidden; a successful add marks it shown, a
    // successful delete hidden.
    void Notify(DWORD request);

    bool m_bVisible = false;             // in the notification area as far as we know
    HICON m_hIcon = nullptr;             // the image; not owned
    UINT m_nCallbackMessage = 0;         // sent to the owner for mouse events; 0 = none
    std::string m_strTip;                // tip text; the shell gets at most 63 bytes of it
    CWnd* m_pOwner = nullptr;            // the owner window object
    HWND m_hOwnerWnd = nullptr;          // the owner's handle, cached from m_pOwner
    UINT m_nTaskbarCreatedMsg = 0;       // number of the registered "TaskbarCreated"
    mutable std::recursive_mutex m_lock; // held for each request to the shell
};

// The tip as the shell receives it: at most 63 bytes of `tip`, cut where a
// UTF-8 character begins so that no character is cut in half.
std::string TrayTipPrefix(const std::string& tip);
