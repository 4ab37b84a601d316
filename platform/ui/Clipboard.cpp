// The clipboard through Qt. See Clipboard.h.
#include "platform/ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/ui/UiCore.h"

namespace {

// Qt's clipboard belongs to the user-interface thread.
QClipboard* TheClipboard() {
    return ui::core::Running() && ui::core::IsUiThread() ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

BOOL SetClipboardText(const std::string& text) {
    QClipboard* clipboard = TheClipboard();
    if (!clipboard)
        return FALSE;
    clipboard->setText(QString::fromStdString(text));
    return TRUE;
}

std::string GetClipboardText() {
    QClipboard* clipboard = TheClipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}
