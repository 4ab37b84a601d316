// The application object, the framework's start and stop, and the help hook.
#include "platform/ui/CWinApp.h"

#include <QApplication>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "platform/ui/CWnd.h"
#include "platform/ui/ToolkitMessages.h"
#include "platform/ui/UiCore.h"
#include "platform/ui/detail/WindowDirectory.h"
#include "platform/ui/detail/WindowRecord.h"

namespace {

CWinApp* theApp = nullptr;
QApplication* qtApp = nullptr;
bool installedPresenter = false;
std::atomic<bool> headless{false}; // the framework runs on the offscreen (or minimal) platform
MessageBoxPresenter previousPresenter;

std::mutex helpLock;
HelpViewer helpViewer;
PlatformFailureLine platformFailureLine = nullptr; // the program's, set before the start

bool IsHeadlessPlatform(const QString& platform) {
    return platform == "offscreen" || platform == "minimal";
}

// The platform the toolkit will start on: a "-platform" option of the command
// line wins over QT_QPA_PLATFORM, as in the toolkit itself.
QString AskedPlatform(int argc, char** argv) {
    for (int i = 1; argv && i + 1 < argc && argv[i]; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return QString::fromLocal8Bit(std::getenv("QT_QPA_PLATFORM"));
}

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

std::string ExecutablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

} // namespace

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : "") {
    theApp = this;
    std::string exe = ExecutablePath();
    if (!exe.empty()) {
        const auto slash = exe.rfind('/');
        const auto dot = exe.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            exe.erase(dot);
        m_pszHelpFilePath = exe + ".hlp";
    }
}

CWinApp::~CWinApp() {
    if (theApp == this)
        theApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    ui::core::RunLoop();
    return ui::core::TakeQuit();
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::WinHelp(DWORD data, UINT command) {
    HelpViewer viewer;
    {
        std::lock_guard<std::mutex> hold(helpLock);
        viewer = helpViewer;
    }
    if (viewer)
        viewer(m_pszHelpFilePath, command, data);
}

void CWinApp::OnHelp() {
    CWnd* active = CWnd::FromHandle(GetActiveWindow());
    if (active)
        active->OnHelp();
    else
        WinHelp(0, HELP_FINDER);
}

CWinApp* GetApplication() {
    return theApp;
}

CWnd* GetMainWindow() {
    return theApp ? theApp->m_pMainWnd : nullptr;
}

void SetPlatformFailureLine(PlatformFailureLine line) {
    platformFailureLine = line;
}

BOOL StartFramework(int argc, char** argv) {
    if (qtApp)
        return TRUE;
    const bool choosePlatform = std::getenv("QT_QPA_PLATFORM") == nullptr;
    if (choosePlatform) {
        // Without a display the program runs offscreen; with one it falls back to
        // offscreen too when that display cannot be reached (a stale DISPLAY in a
        // remote shell or a service), instead of ending at start.
        if (!HasDisplay())
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        else if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
            ::setenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen", 1);
        else
            ::setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
    }
    // The toolkit may speak while it starts; what it will run on is known from
    // the platform asked for, and settled once it has started.
    ui::messages::Install(IsHeadlessPlatform(AskedPlatform(argc, argv)));
    static int qtArgc = 1;
    static char fallbackName[] = "corvex";
    static char* fallbackArgv[] = {fallbackName, nullptr};
    if (argc > 0 && argv) {
        qtArgc = argc;
    } else {
        qtArgc = 1;
        argv = fallbackArgv;
    }
    ui::messages::BeginStart(platformFailureLine
                                 ? platformFailureLine(AskedPlatform(argc, argv).toStdString())
                                 : std::string("corvex: no display platform can be loaded"));
    qtApp = new QApplication(qtArgc, argv);
    ui::messages::EndStart();
    if (choosePlatform)
        ::unsetenv("QT_QPA_PLATFORM"); // our choice is not for the programs we start
    QApplication::setQuitOnLastWindowClosed(false);
    ui::core::Start();
    headless.store(IsHeadlessPlatform(QGuiApplication::platformName()));
    ui::messages::SetHeadless(headless.load());
    if (!headless) {
        previousPresenter = SetMessageBoxPresenter(&PresentWithQt);
        installedPresenter = true;
    }
    ui::directory::Start();
    if (theApp) {
        // Qt has taken its own options (-stylesheet X, -qwindowgeometry X ...)
        // out of argv and left the count of what remains in qtArgc.
        theApp->argc = qtArgc;
        theApp->argv = argv;
    }
    return TRUE;
}

void StopFramework() {
    if (!qtApp)
        return;
    ui::directory::Stop();
    for (HWND hwnd : ui::AllWindows())
        if (ui::Exists(hwnd) && ::GetParent(hwnd) == nullptr)
            DestroyWindow(hwnd);
    if (installedPresenter) {
        SetMessageBoxPresenter(std::move(previousPresenter));
        installedPresenter = false;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::core::Stop();
    delete qtApp;
    qtApp = nullptr;
    ui::messages::Remove();
    headless.store(false);
}

bool RunsWithoutDisplay() {
    return headless.load();
}

bool OnUiThread() {
    return ui::core::IsUiThread();
}

int RunApplication(int argc, char** argv) {
    CWinApp* app = GetApplication();
    if (!app || !StartFramework(argc, argv))
        return 1;
    int code = 0;
    if (app->InitInstance())
        code = app->Run();
    const int exitCode = app->ExitInstance();
    StopFramework();
    return code ? code : exitCode;
}

int AppMessageBox(const std::string& text, UINT style) {
    CWinApp* app = GetApplication();
    CWnd* main = GetMainWindow();
    return ::MessageBox(main ? main->m_hWnd : nullptr, text, app ? app->m_pszAppName : "", style);
}

void SetHelpViewer(HelpViewer viewer) {
    std::lock_guard<std::mutex> hold(helpLock);
    helpViewer = std::move(viewer);
}
