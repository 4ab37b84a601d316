// CCorvexApp: the one application object. InitInstance starts the socket
// support, learns the company and product names from the program's own
// version block (every registry path is built from them), reads the command
// line and creates the main window, whose initialisation settles whether this
// process is the running instance. The object owns the main window and deletes
// it when it is destroyed.
#pragma once

#include "platform/ui/CWinApp.h"

#include <memory>
#include <string>

class CCorvexDlg;

class CCorvexApp : public CWinApp {
public:
    CCorvexApp();
    ~CCorvexApp() override;

    // The start-up sequence; TRUE runs the message loop. FALSE ends the
    // program: after a config start, after a hand-over to the running
    // instance's window, or after a failed start (StartFailed).
    BOOL InitInstance() override;

    // The main window object, or nullptr before InitInstance created it.
    CCorvexDlg* GetMainDialog() const { return mainDialog.get(); }

    // Deletes the main window object now. The program calls it once the
    // message loop has ended, while every part it uses is still alive (the
    // destruction of static objects at exit follows no order we could rely on).
    void DeleteMainDialog();

    // Whether the start failed before the main window could be built (socket
    // support missing, settings store unusable); the program then ends with a
    // non-zero status.
    bool StartFailed() const { return startFailed; }

    DECLARE_MESSAGE_MAP()

private:
    // The settings key can be neither opened nor created, so the store file is
    // unusable: says which file, marks the start failed, returns FALSE.
    BOOL StoreUnusable();

    std::unique_ptr<CCorvexDlg> mainDialog;
    bool startFailed = false;
};

// The full path of the program's executable file, at most 1023 characters;
// empty when the system does not report it.
std::string GetModulePath();

// Sets the process's product names (ProductNames.h) from the program's own
// version block, empty without one, and returns the product name.
std::string LoadProductNames();
