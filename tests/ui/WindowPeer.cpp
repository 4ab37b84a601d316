// A second framework process for the cross-process window tests. It shows a
// hidden top-level window of class "CorvexTestPeer" titled by its first
// argument and waits. WM_USER+7 ends it with the exit code
//   wParam + lParam + (100 if the window was visible then).
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"

#include <cstdlib>

namespace {

class PeerWindow : public CWnd {
public:
    LRESULT OnOpen(WPARAM w, LPARAM l) {
        const bool shown = IsWindowVisible();
        PostQuitMessage(int(w) + int(l) + (shown ? 100 : 0));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PeerWindow, CWnd)
    MapMessage(WM_USER + 7, &PeerWindow::OnOpen),
END_MESSAGE_MAP()

class PeerApp : public CWinApp {
public:
    PeerApp() : CWinApp("Peer") {}
    BOOL InitInstance() override {
        const char* title = argc > 1 ? argv[1] : "Peer";
        if (!window.CreateEx("CorvexTestPeer", title, WS_POPUP | WS_CAPTION, RECT{10, 10, 110, 60}))
            return FALSE;
        m_pMainWnd = &window;
        return TRUE;
    }
    PeerWindow window;
};

PeerApp theApp;

} // namespace

int main(int argc, char** argv) {
    return RunApplication(argc, argv);
}
