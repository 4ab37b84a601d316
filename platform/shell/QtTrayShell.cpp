// The desktop's notification area over Qt's tray icons. See detail/QtTrayShell.h.
#include "platform/shell/detail/QtTrayShell.h"

#include "platform/ui/UiCore.h"
#include "platform/ui/WindowApi.h"
#include "platform/ui/detail/QtBridge.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <map>
#include <utility>

struct QtTrayShell::State {
    Availability available;
    // Icons by (owner, number). Touched only on the user-interface thread.
    std::map<std::pair<HWND, UINT>, QPointer<QSystemTrayIcon>> icons;
    QPointer<QTimer> watch; // a child of the application once started
    bool sampled = false;   // the first sample was taken
    bool wasAvailable = false;

    ~State() {
        // Qt objects can only go while Qt runs; after that the process is
        // ending and the desktop drops the icons of a vanished process itself.
        if (QCoreApplication::instance() == nullptr) {
            return;
        }
        delete watch.data();
        for (auto& entry : icons) {
            delete entry.second.data();
        }
    }
};

namespace {

// The mouse messages a user's action on the icon stands for.
std::pair<UINT, UINT> MouseMessages(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return {WM_LBUTTONDOWN, WM_LBUTTONUP};
    case QSystemTrayIcon::DoubleClick:
        return {WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    case QSystemTrayIcon::Context:
        return {WM_RBUTTONDOWN, WM_RBUTTONUP};
    case QSystemTrayIcon::MiddleClick:
        return {WM_MBUTTONDOWN, WM_MBUTTONUP};
    default:
        return {0, 0};
    }
}

// Runs f on the user-interface thread (waiting for it) and returns its result;
// false without a running framework.
template <typename F> bool OnUiThread(F&& f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || qobject_cast<QApplication*>(app) == nullptr) {
        return false; // tray icons need the widgets application
    }
    bool result = false;
    if (!ui::core::Call([&] { result = f(); })) {
        return false;
    }
    return result;
}

QString TipOf(const TrayIconData& data) {
    return QString::fromUtf8(TrayTipText(data).c_str());
}

} // namespace

QtTrayShell::QtTrayShell(Availability available) : state(std::make_unique<State>()) {
    state->available =
        available ? std::move(available) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

QtTrayShell::~QtTrayShell() = default;

bool QtTrayShell::Notify(DWORD request, const TrayIconData& data) {
    return OnUiThread([&] {
        if (state->watch == nullptr) {
            CheckAvailability(); // the starting point
            state->watch = new QTimer(QCoreApplication::instance());
            QObject::connect(state->watch, &QTimer::timeout, [this] { CheckAvailability(); });
            state->watch->start(kAvailabilityInterval);
        }
        const auto key = std::make_pair(data.hWnd, data.uID);
        const auto found = state->icons.find(key);
        QSystemTrayIcon* icon = found != state->icons.end() ? found->second.data() : nullptr;
        switch (request) {
        case NIM_ADD: {
            if (icon != nullptr || !state->available()) {
                return false;
            }
            icon = new QSystemTrayIcon;
            const HWND owner = data.hWnd;
            const UINT id = data.uID;
            // The callback message as it stands when the user acts, not at the add.
            QObject::connect(icon, &QSystemTrayIcon::activated,
                             [icon, owner, id](QSystemTrayIcon::ActivationReason reason) {
                                 const UINT message = icon->property("callback").toUInt();
                                 const auto [first, second] = MouseMessages(reason);
                                 if (message == 0 || first == 0) {
                                     return;
                                 }
                                 PostMessage(owner, message, id, first);
                                 PostMessage(owner, message, id, second);
                             });
            // An icon goes with its owner window, as the desktop drops the icons
            // of windows that are gone.
            if (QWidget* widget = ui::qt::WidgetOf(owner)) {
                QObject::connect(widget, &QObject::destroyed, icon, [this, key] {
                    const auto gone = state->icons.find(key);
                    if (gone != state->icons.end()) {
                        delete gone->second.data();
                        state->icons.erase(gone);
                    }
                });
            }
            state->icons[key] = icon;
            break;
        }
        case NIM_MODIFY:
            if (icon == nullptr) {
                return false;
            }
            break;
        case NIM_DELETE:
            if (icon == nullptr) {
                return false;
            }
            state->icons.erase(key);
            icon->hide();
            delete icon;
            return true;
        default:
            return false;
        }
        if (request == NIM_ADD || (data.uFlags & NIF_MESSAGE)) {
            icon->setProperty("callback", (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0u);
        }
        if (request == NIM_ADD || (data.uFlags & NIF_ICON)) {
            icon->setIcon(ui::qt::IconOf((data.uFlags & NIF_ICON) ? data.hIcon : nullptr));
        }
        if (request == NIM_ADD || (data.uFlags & NIF_TIP)) {
            icon->setToolTip((data.uFlags & NIF_TIP) ? TipOf(data) : QString());
        }
        if (request == NIM_ADD) {
            icon->show();
        }
        return true;
    });
}

void QtTrayShell::CheckAvailability() {
    const bool now = state->available();
    const bool appeared = state->sampled && now && !state->wasAvailable;
    state->sampled = true;
    state->wasAvailable = now;
    if (appeared) {
        PostMessage(HWND_BROADCAST, RegisterWindowMessage(kTaskbarCreatedMessage));
    }
}

QSystemTrayIcon* QtTrayShell::IconFor(HWND owner, UINT id) const {
    const auto found = state->icons.find({owner, id});
    return found != state->icons.end() ? found->second.data() : nullptr;
}

TrayShell& DesktopTrayShell() {
    static QtTrayShell shell;
    return shell;
}
