// The application object and the framework's start and message loop.
//
// A program defines one object derived from CWinApp (a static object is fine:
// the constructor touches nothing of the platform) and calls RunApplication from
// main. RunApplication starts the framework (StartFramework), calls InitInstance, runs
// the message loop (Run) when InitInstance returned TRUE, then ExitInstance, and
// returns the exit code (the one given to PostQuitMessage, else 0).
//
// StartFramework starts Qt on the calling thread, which becomes the user-interface
// thread. Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) it picks
// Qt's offscreen platform itself, so the program always starts. With a real
// display it installs the Qt message-box presenter; otherwise boxes stay one
// line on standard error with their default button (platform/core/MessageBox.h).
// It also opens this process's entry in the per-user window directory, so that
// FindWindow in other processes sees its top-level windows. Without a display it
// keeps the toolkit's own chatter off standard error (ToolkitMessages.h).
//
// Tests create an application object and call StartFramework themselves (and
// StopFramework at the end) and run loops through the windows they test.
#pragma once

#include "platform/core/MessageBox.h"
#include "platform/ui/MessageMap.h"

#include <functional>
#include <string>

class CWnd;

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)

public:
    // appName nullptr: the application name stays empty until set.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance(); // TRUE: run the message loop
    virtual int Run();           // the loop; returns the exit code
    virtual int ExitInstance();  // returns the exit code to hand back

    // Asks the help viewer for a topic (HELP_CONTEXT with its context number,
    // HELP_FINDER, HELP_CONTENTS, HELP_QUIT) of m_pszHelpFilePath, through the
    // viewer installed with SetHelpViewer (nothing happens without one).
    virtual void WinHelp(DWORD data, UINT command = HELP_CONTEXT);
    // The framework's help handler (command ID_HELP): the topic of the active
    // window (its help context), else the contents.
    void OnHelp();

    std::string m_pszAppName;      // caption of every message box
    std::string m_pszHelpFilePath; // the executable's path with the extension ".hlp"
    CWnd* m_pMainWnd = nullptr;    // the main window, for menus and boxes

    // The program's arguments once the framework has started, without the
    // toolkit's own options, which it takes out (argv[argc] is nullptr).
    int argc = 0;
    char** argv = nullptr;

    DECLARE_MESSAGE_MAP()
};

// The one application object, or nullptr.
CWinApp* GetApplication();
// The application's main window, or nullptr.
CWnd* GetMainWindow();

// Starts the framework on this thread (see the file comment). Idempotent;
// TRUE when it is running. argc/argv must outlive the framework.
BOOL StartFramework(int argc, char** argv);

// The line StartFramework writes, before it ends the process with status 1,
// when the toolkit can load no platform (an unknown "-platform" or
// QT_QPA_PLATFORM); given the platform asked for. Without one a plain line.
using PlatformFailureLine = std::string (*)(const std::string& platform);
void SetPlatformFailureLine(PlatformFailureLine line);
// Stops the framework: destroys the remaining windows, closes the window
// directory entry, answers pending cross-thread sends with 0, ends Qt.
void StopFramework();
// Whether the framework runs without a display (Qt's offscreen or minimal
// platform): message boxes are lines on standard error and no window is seen.
// False while the framework is not running.
bool RunsWithoutDisplay();
// Whether the calling thread is the user-interface thread.
bool OnUiThread();
// StartFramework, InitInstance, Run, ExitInstance, StopFramework; the exit code.
int RunApplication(int argc, char** argv);

// A box with the application name as caption, owned by the main window.
int AppMessageBox(const std::string& text, UINT style = MB_OK);

// The help viewer behind CWinApp::WinHelp: (help file, command, data). Installed
// by the program's shell layer; an empty function removes it.
using HelpViewer = std::function<void(const std::string& helpFile, UINT command, DWORD data)>;
void SetHelpViewer(HelpViewer viewer);

// The Qt message-box presenter (for MessageBox through SetMessageBoxPresenter).
// On the user-interface thread it runs a modal loop until answered; from another
// thread it opens the box on the user-interface thread without blocking it and
// waits for the answer, so several workers' boxes can be open at once and be
// answered in any order.
int PresentWithQt(const MessageBoxRequest& request);
