// The Qt message-box presenter. On the user-interface thread the box runs in a
// modal loop of its own (the owner disabled meanwhile); from another thread it
// is opened on the user-interface thread without any loop, and the calling
// thread waits for the button. So the user-interface thread stays free while a
// worker's box is open, and several workers' boxes can be answered in any order.
#include "platform/ui/detail/QtMessageBox.h"

#include <QAbstractButton>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ui/CWinApp.h"
#include "platform/ui/UiCore.h"
#include "platform/ui/WindowApi.h"
#include "platform/ui/detail/WindowRecord.h"

namespace ui {

std::vector<QPointer<QMessageBox>>& OpenMessageBoxes() {
    static std::vector<QPointer<QMessageBox>> open;
    return open;
}

QMessageBox::StandardButton StandardButtonFor(int button) {
    switch (button) {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    default:
        return QMessageBox::NoButton;
    }
}

namespace {

int ButtonResult(QMessageBox::StandardButton b) {
    switch (b) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    default:
        return IDCANCEL;
    }
}

// A box for the request; calls done with the button once it is answered.
QMessageBox* OpenBox(const MessageBoxRequest& request, std::function<void(int)> done) {
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QString::fromStdString(request.caption));
    box->setText(QString::fromStdString(request.text));
    switch (request.style & MB_ICONMASK) {
    case MB_ICONSTOP:
        box->setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box->setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box->setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        box->setIcon(QMessageBox::NoIcon);
        break;
    }
    std::vector<int> buttons;
    switch (request.style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {IDOK, IDCANCEL};
        break;
    case MB_YESNO:
        buttons = {IDYES, IDNO};
        break;
    case MB_YESNOCANCEL:
        buttons = {IDYES, IDNO, IDCANCEL};
        break;
    default:
        buttons = {IDOK};
        break;
    }
    QMessageBox::StandardButtons set;
    for (int b : buttons)
        set |= StandardButtonFor(b);
    box->setStandardButtons(set);
    box->setDefaultButton(StandardButtonFor(DefaultButton(request.style)));
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        box->setEscapeButton(QMessageBox::Cancel);
    else if (buttons.size() == 1)
        box->setEscapeButton(QMessageBox::Ok);
    if (request.owner)
        SetOwnerWindow(box, request.owner);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(
        box, &QMessageBox::buttonClicked, [box, done, answered](QAbstractButton* button) {
            if (*answered)
                return;
            *answered = true;
            // An answered box is no longer open, even before Qt deletes it.
            std::erase_if(OpenMessageBoxes(),
                          [box](const QPointer<QMessageBox>& p) { return !p || p.data() == box; });
            done(ButtonResult(box->standardButton(button)));
        });
    OpenMessageBoxes().push_back(box);
    const int fallback = DefaultButton(request.style);
    QObject::connect(box, &QObject::destroyed, [done, answered, fallback] {
        std::erase_if(OpenMessageBoxes(), [](const QPointer<QMessageBox>& p) { return !p; });
        // Gone without an answer (the framework stopped): the default button.
        if (!*answered) {
            *answered = true;
            done(fallback);
        }
    });
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

struct Answer {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    int button = IDCANCEL;
};

} // namespace
} // namespace ui

int PresentWithQt(const MessageBoxRequest& request) {
    if (!ui::core::Running())
        return PresentOnStandardError(request);
    if (ui::core::IsUiThread()) {
        struct State {
            int result = IDCANCEL;
            bool finished = false;
            int token = 0;
        };
        auto state = std::make_shared<State>();
        state->result = DefaultButton(request.style);
        // The owner's top-level window stays disabled while the box is up.
        HWND owner = request.owner;
        while (owner && GetParent(owner))
            owner = GetParent(owner);
        const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
        QPointer<QMessageBox> box = ui::OpenBox(request, [state](int button) {
            state->result = button;
            state->finished = true;
            if (state->token)
                ui::core::EndLoop(state->token);
        });
        if (ownerWasEnabled)
            EnableWindow(owner, FALSE);
        if (!state->finished)
            ui::core::RunLoop(&state->token);
        state->token = 0;
        if (box && !state->finished)
            box->deleteLater(); // a quit request ended the loop first
        if (ownerWasEnabled && IsWindow(owner))
            EnableWindow(owner, TRUE);
        return state->result;
    }
    auto answer = std::make_shared<ui::Answer>();
    answer->button = DefaultButton(request.style);
    const bool posted = ui::core::Post([request, answer] {
        ui::OpenBox(request, [answer](int button) {
            std::lock_guard<std::mutex> hold(answer->lock);
            answer->button = button;
            answer->done = true;
            answer->cv.notify_all();
        });
    });
    if (!posted)
        return PresentOnStandardError(request);
    std::unique_lock<std::mutex> wait(answer->lock);
    answer->cv.wait(wait, [&] { return answer->done; });
    return answer->button;
}
