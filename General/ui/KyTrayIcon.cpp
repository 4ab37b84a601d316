// The notification-area icon of an owner window. See KyTrayIcon.h.
#include "General/ui/KyTrayIcon.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/WindowApi.h"

#include <cstring>

namespace {

// One byte of the field is held back for the terminating zero that Notify writes after the copied
// text.
constexpr std::size_t kTipBytes = sizeof(TrayIconData::szTip) - 1; // 63

} // namespace

std::string TrayTipPrefix(const std::string& tip) {
    if (tip.size() <= kTipBytes) {
        return tip;
    }
    // Only tips longer than the limit get here, so tip[end] exists and is the first byte to be
    // left out. If a two-byte character fills bytes 62 and 63, tip[63] is a continuation byte, end
    // drops to 62 and the whole character is left out.
    std::size_t end = kTipBytes;
    // Back off over continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (static_cast<unsigned char>(tip[end]) & 0xC0) == 0x80) {
        --end;
    }
    return tip.substr(0, end);
}

KyTrayIcon::KyTrayIcon() : m_nTaskbarCreatedMsg(RegisterWindowMessage(kTaskbarCreatedMessage)) {}

KyTrayIcon::~KyTrayIcon() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_bVisible) {
        Hide();
    }
}

bool KyTrayIcon::Create(CWnd* owner, UINT callbackMessage, const std::string& tip) {
    if (owner == nullptr) {
        throw ParentIsNullException();
    }
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // This has to come before SetOwner: the delete request carries the stored handle and must
        // name the window the icon was added under. It also leaves m_bVisible false whether or not
        // the shell accepts it, so the three setters below just store their values. The icon stays
        // down until Show is called.
        Hide();
        SetOwner(owner);
        SetTip(tip);
        SetCallbackMessage(callbackMessage);
    }
    // "TaskbarCreated" is broadcast to top-level windows, so a child owner would not receive it
    // itself; the owner is watched directly when no top-level parent is reported.
    CWnd* topLevel = owner->GetTopLevelParent();
    Watch(topLevel != nullptr ? topLevel : owner);
    return true;
}

void KyTrayIcon::SetIcon(HICON icon) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_hIcon = icon;
    // An image set while the icon is hidden is only stored, and Show has to be called to add it.
    // After the image is cleared, Show does nothing until another one is set.
    if (icon != nullptr) {
        if (m_bVisible) {
            Notify(NIM_MODIFY);
        }
    } else if (m_bVisible) {
        Hide();
    }
}

void KyTrayIcon::SetTip(const std::string& tip) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_strTip = tip;
    if (m_bVisible) {
        Notify(NIM_MODIFY);
    }
}

void KyTrayIcon::SetCallbackMessage(UINT message) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_nCallbackMessage = message;
    if (m_bVisible) {
        Notify(NIM_MODIFY);
    }
}

void KyTrayIcon::SetOwner(CWnd* owner) {
    if (owner == nullptr) {
        throw ParentIsNullException();
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_pOwner = owner;
    m_hOwnerWnd = owner->GetSafeHwnd();
    if (m_bVisible) {
        Notify(NIM_MODIFY);
    }
}

void KyTrayIcon::Show() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Since a failed update clears m_bVisible, the next Show takes the add branch and can bring a
    // lost icon back.
    if (m_bVisible) {
        Notify(NIM_MODIFY);
    } else if (m_hIcon != nullptr) {
        Notify(NIM_ADD);
    }
}

void KyTrayIcon::Hide() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_bVisible) {
        Notify(NIM_DELETE);
    }
}

bool KyTrayIcon::Detach() {
    // Only the hook goes: an icon that is shown stays shown, but is no longer put back on
    // "TaskbarCreated".
    if (IsWatching()) {
        Watch(nullptr);
    }
    return true;
}

bool KyTrayIcon::IsVisible() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_bVisible;
}

HICON KyTrayIcon::GetIcon() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_hIcon;
}

std::string KyTrayIcon::GetTip() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_strTip;
}

UINT KyTrayIcon::GetCallbackMessage() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_nCallbackMessage;
}

CWnd* KyTrayIcon::GetOwner() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_pOwner;
}

LRESULT KyTrayIcon::OnHookedMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == m_nTaskbarCreatedMsg) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // A new notification area does not know the icon although m_bVisible may still be true,
        // and Show alone would then send a modify. Hide clears the flag even if its delete fails,
        // so Show sends an add.
        Hide();
        Show();
    }
    return CSubclassWnd::OnHookedMessage(message, wParam, lParam);
}

void KyTrayIcon::Notify(DWORD request) {
    // Callers in this class already hold the lock here, which is why the mutex is recursive; a
    // plain one would deadlock.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (request == NIM_MODIFY && !m_bVisible) {
        return;
    }
    // The owner may have been set before its window existed, so an empty handle is looked up again
    // at each request.
    if (m_hOwnerWnd == nullptr && m_pOwner != nullptr) {
        m_hOwnerWnd = m_pOwner->GetSafeHwnd();
    }
    TrayIconData data;
    data.cbSize = kTrayIconDataSize;
    data.hWnd = m_hOwnerWnd;
    // The shell tells icons apart by window and number, and the number is fixed, so one owner
    // window can carry one such icon. A delete needs no more than these two, so its flags stay 0.
    data.uID = 0;
    data.uFlags = 0;
    if (request != NIM_DELETE) {
        if (m_nCallbackMessage != 0) {
            data.uCallbackMessage = m_nCallbackMessage;
            data.uFlags |= NIF_MESSAGE;
        }
        if (m_hIcon != nullptr) {
            data.hIcon = m_hIcon;
            data.uFlags |= NIF_ICON;
        }
        if (!m_strTip.empty()) {
            const std::string tip = TrayTipPrefix(m_strTip);
            std::memcpy(data.szTip, tip.data(), tip.size());
            data.szTip[tip.size()] = '\0';
            data.uFlags |= NIF_TIP;
        }
    }
    const bool succeeded = CurrentTrayShell().Notify(request, data);
    if (!succeeded) {
        m_bVisible = false;
    } else if (request == NIM_ADD) {
        m_bVisible = true;
    } else if (request == NIM_DELETE) {
        m_bVisible = false;
    }
}
