// The application object and the start-up sequence.
#include "app/CCorvexApp.h"

#include "General/KyVersionInfo.h"
#include "app/CCorvexCmdLineInfo.h"
#include "app/CCorvexDlg.h"
#include "app/ProductNames.h"
#include "app/SocketSupport.h"
#include "platform/core/Locations.h"
#include "platform/shell/HelpViewer.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr std::size_t kModulePathBuffer = 1024; // characters, the terminator included

} // namespace

BEGIN_MESSAGE_MAP(CCorvexApp, CWinApp)
    MapCommand(ID_HELP, &CWinApp::OnHelp),
END_MESSAGE_MAP()

CCorvexApp::CCorvexApp() = default;

// The body runs before the members are destroyed, so the base class is not left with a pointer to
// the dialog that the unique_ptr is about to delete.
CCorvexApp::~CCorvexApp() {
    if (m_pMainWnd == mainDialog.get())
        m_pMainWnd = nullptr;
}

void CCorvexApp::DeleteMainDialog() {
    if (m_pMainWnd == mainDialog.get())
        m_pMainWnd = nullptr;
    mainDialog.reset();
}

std::string GetModulePath() {
    std::error_code error;
    // The link names the running executable. With the error_code overload a failed read is
    // reported through error instead of an exception.
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
        return std::string();
    if (path.size() > kModulePathBuffer - 1)
        path.resize(kModulePathBuffer - 1);
    return path;
}

std::string LoadProductNames() {
    std::string companyName, productName;
    KyVersionInfo version;
    if (version.LoadFile(GetModulePath())) {
        companyName = version.QueryString("CompanyName");
        productName = version.QueryString("ProductName");
    }
    SetProductNames(companyName, productName);
    return productName;
}

BOOL CCorvexApp::StoreUnusable() {
    ::MessageBox(nullptr,
                 "The settings store " + locations::UserStoreFile() +
                     " can be neither opened nor created.  Corvex cannot start.",
                 m_pszAppName, MB_OK | MB_ICONSTOP);
    startFailed = true;
    return FALSE;
}

BOOL CCorvexApp::InitInstance() {
    if (!InitSocketSupport()) {
        ::MessageBox(nullptr, LoadResourceString(IDS_SOCKETS_INIT_FAILED), m_pszAppName, MB_OK);
        startFailed = true;
        return FALSE;
    }
    StartSocketLibrary();

    // This must precede the construction of the dialog, whose settings members build their
    // registry paths from the product names in its constructor.
    m_pszAppName = LoadProductNames();
    InstallShellHelpViewer();

    CCorvexCmdLineInfo commandLine;
    ParseCommandLine(argc, argv, commandLine);

    // UnableToOpenKey is nested in a template, so each value type has its own unrelated exception
    // class and needs its own handler. When one is thrown the assignment never happens and
    // mainDialog stays empty.
    try {
        mainDialog = std::make_unique<CCorvexDlg>();
    } catch (const KyRegistryObject<int>::UnableToOpenKey&) {
        return StoreUnusable();
    } catch (const KyRegistryObject<unsigned int>::UnableToOpenKey&) {
        return StoreUnusable();
    } catch (const KyRegistryObject<RECT>::UnableToOpenKey&) {
        return StoreUnusable();
    }
    // Set before the window is created, because creation runs OnInitDialog, and code called from
    // there can then already find the main window.
    m_pMainWnd = mainDialog.get();
    mainDialog->CreateMainWindow(nullptr, commandLine.configRequested);

    // A setup session ends with its sheet, unless a later start asked it to relay.
    if (mainDialog->configMode)
        return FALSE;
    // Reached only when the process stays as the relay; a configuration session has returned
    // above.
    mainDialog->ApplyStartupWindowState();
    return TRUE;
}
