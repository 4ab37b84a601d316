// The test helpers of DialogDriver.h, and the framework's start for every test
// process that links them.
#include "tests/config/DialogDriver.h"

#include "platform/ui/CButton.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("Corvex") {}
};

// Starts the framework once the test main has prepared the environment
// (offscreen platform, private store and runtime folder).
class FrameworkEnvironment : public testing::Environment {
public:
    void SetUp() override {
#ifdef FAKE_NM_LIBRARY
        // The phonebook: whatever CORVEX_FAKE_NM_PROFILES lists when asked.
        setenv("CORVEX_NM_LIBRARY", FAKE_NM_LIBRARY, 1);
        setenv("CORVEX_FAKE_NM_PROFILES", "", 1);
#endif
        app = new TestApp;
        ASSERT_TRUE(AfxWinInit(argc, argv));
    }
    void TearDown() override {
        AfxWinTerm();
        delete app;
        app = nullptr;
    }

private:
    TestApp* app = nullptr;
    int argc = 1;
    char name[16] = "config_test";
    char* argv[2] = {name, nullptr};
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

} // namespace

void drive::OnNextModal(std::function<void(HWND)> steps) {
    PostTask([steps = std::move(steps)] { steps(ui::driver::ModalWindow()); });
}

HWND drive::Control(HWND dialog, int id) {
    return ::GetDlgItem(dialog, id);
}

void drive::SetText(HWND dialog, int id, const std::string& text) {
    ::SetWindowText(Control(dialog, id), text);
}

std::string drive::Text(HWND dialog, int id) {
    return ::GetWindowText(Control(dialog, id));
}

void drive::Click(HWND dialog, int id) {
    auto* button = static_cast<CButton*>(CWnd::FromHandle(Control(dialog, id)));
    ASSERT_NE(nullptr, button) << "no button " << id;
    button->Click();
}

bool drive::IsChecked(HWND dialog, int id) {
    auto* button = static_cast<CButton*>(CWnd::FromHandle(Control(dialog, id)));
    return button && button->GetCheck() == BST_CHECKED;
}

bool drive::IsEnabled(HWND dialog, int id) {
    return ::IsWindowEnabled(Control(dialog, id));
}

bool drive::HasFocus(HWND dialog, int id) {
    return ::GetFocus() == Control(dialog, id);
}

bool drive::IsAllSelected(HWND dialog, int id) {
    auto* edit = static_cast<CEdit*>(CWnd::FromHandle(Control(dialog, id)));
    if (!edit)
        return false;
    int start = -1, end = -1;
    edit->GetSel(start, end);
    return start == 0 && end == int(edit->GetWindowText().size());
}
