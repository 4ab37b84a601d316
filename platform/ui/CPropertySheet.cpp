// CPropertySheet: pages in tabs with OK, Cancel and optionally Apply.
#include "platform/ui/CPropertySheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ui/CWinApp.h"
#include "platform/ui/UiCore.h"
#include "platform/ui/detail/ControlWidgets.h"
#include "platform/ui/detail/DialogBuilder.h"
#include "platform/ui/detail/FrameWidget.h"
#include "platform/ui/detail/WindowRecord.h"

namespace {
// Runs a modal sheet whose pages get their windows only when first shown. DoModal builds the
// frame, tab bar, page stack and buttons, shows the start page and then sits in a modal loop until
// EndSheet ends it. Tab clicks go through SetActivePage, which asks the current page's
// OnKillActive before ShowPage brings up the next one. OK and Cancel tell the created pages and
// finish in EndSheet. The Qt parts live outside the class in sheetParts, keyed by the sheet's
// address, and DoModal drops them before it returns.
constexpr UINT kApplyNowId = 0x3021;
}

// The sheet's Qt parts, kept on the sheet's record through its widget.
struct SheetWidgets {
    QTabBar* tabs = nullptr;
    QStackedWidget* stack = nullptr;
    bool switching = false; // a tab change the sheet makes itself
};

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
    MapMessage(WM_CLOSE, &CPropertySheet::HandleClose), MapCommand(IDOK, &CPropertySheet::HandleOK),
        MapCommand(IDCANCEL, &CPropertySheet::HandleCancel),
        MapCommand(kApplyNowId, &CPropertySheet::HandleApply),
END_MESSAGE_MAP()

namespace {

// References taken from this map stay good while other sheets add entries, because unordered_map
// does not move its elements on a rehash; only erasing the entry ends them.
std::unordered_map<const CPropertySheet*, SheetWidgets> sheetParts; // user-interface thread

// A push button of the sheet as a control with a record, so that it sends
// WM_COMMAND like a dialog's buttons.
QPushButton* AddButton(ui::WindowRecord* sheet, QWidget* host, int id, const char* text,
                       bool isDefault) {
    ControlTemplate t;
    t.className = "Button";
    t.text = text;
    t.id = id;
    t.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    ui::WindowRecord* r = ui::CreateControl(sheet, t, ui::DialogUnits::Current());
    auto* button = static_cast<QPushButton*>(r->widget.data());
    button->setParent(host);
    return button;
}

} // namespace

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* parent, UINT selectPage)
    : m_strCaption(caption), m_pParentWnd(parent), m_nStartPage(selectPage) {}

CPropertySheet::~CPropertySheet() {
    sheetParts.erase(this);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    page->m_pSheet = this;
    m_pages.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < int(m_pages.size()) ? m_pages[std::size_t(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(m_nActive);
}

int CPropertySheet::GetActiveIndex() const {
    return m_nActive;
}

// Does not ask the page being left; SetActivePage does that first. FALSE means that the index is
// out of range, the sheet has no stack or the page has no window after the attempt to create it,
// and m_nActive then keeps its value.
BOOL CPropertySheet::ShowPage(int index) {
    CPropertyPage* page = GetPage(index);
    SheetWidgets& parts = sheetParts[this];
    if (!page || !parts.stack)
        return FALSE;
    if (!page->m_hWnd) {
        ui::WindowRecord* sheet = ui::Find(m_hWnd);
        ui::WindowRecord* r =
            ui::BuildDialog(page, page->GetTemplate(), nullptr, sheet, parts.stack);
        if (!r)
            return FALSE;
        parts.stack->addWidget(r->widget);
        // WM_INITDIALOG fills the controls, so the OnSetActive call below must not do so again.
        // The flag is set anew for each window because the same page object may be shown by a
        // second DoModal.
        page->m_bFirstSetActive = true;
        ui::Deliver(page->m_hWnd, WM_INITDIALOG, 0, 0);
    }
    // The record is looked up again, since the page's own handling of WM_INITDIALOG may have
    // destroyed the window.
    ui::WindowRecord* r = ui::Find(page->m_hWnd);
    if (!r)
        return FALSE;
    parts.stack->setCurrentWidget(r->widget);
    r->widget->show();
    m_nActive = index;
    parts.switching = true;
    parts.tabs->setCurrentIndex(index);
    parts.switching = false;
    page->OnSetActive();
    return TRUE;
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (!GetPage(index))
        return FALSE;
    if (!m_hWnd) {
        m_nStartPage = UINT(index);
        return TRUE;
    }
    if (index == m_nActive)
        return TRUE;
    if (CPropertyPage* active = GetActivePage(); active && !active->OnKillActive()) {
        // Stay on the page whose data is invalid.
        SheetWidgets& parts = sheetParts[this];
        // After a click the tab bar has already moved on: with page 0 refusing a click on tab 2,
        // currentChanged(2) led here and the bar is set back to 0. The flag makes the
        // currentChanged handler ignore that step back.
        parts.switching = true;
        parts.tabs->setCurrentIndex(m_nActive);
        parts.switching = false;
        return FALSE;
    }
    return ShowPage(index);
}

void CPropertySheet::PressButton(int button) {
    switch (button) {
    case PSBTN_OK:
        HandleOK();
        break;
    case PSBTN_CANCEL:
        HandleCancel();
        break;
    case PSBTN_APPLYNOW:
        HandleApply();
        break;
    default:
        break;
    }
}

BOOL CPropertySheet::OnInitDialog() {
    return TRUE;
}

LRESULT CPropertySheet::HandleClose(WPARAM, LPARAM) {
    HandleCancel();
    return 0;
}

void CPropertySheet::HandleOK() {
    // Only the active page is checked here, since SetActivePage ran OnKillActive on the others
    // when they were left.
    if (CPropertyPage* active = GetActivePage(); active && !active->OnKillActive())
        return;
    for (CPropertyPage* page : m_pages)
        if (page->m_hWnd)
            page->OnOK();
    EndSheet(IDOK);
}

void CPropertySheet::HandleCancel() {
    for (CPropertyPage* page : m_pages)
        if (page->m_hWnd)
            page->OnCancel();
    EndSheet(IDCANCEL);
}

void CPropertySheet::HandleApply() {
    if (CPropertyPage* active = GetActivePage(); active)
        active->OnKillActive();
}

// Works once per run: the first call clears m_bModalRunning, so a later one returns and cannot
// change the result. The window is only hidden here; DoModal destroys it after the loop has
// returned.
void CPropertySheet::EndSheet(int result) {
    if (!m_bModalRunning)
        return;
    m_nModalResult = result;
    m_bModalRunning = false;
    if (m_hWnd)
        ::ShowWindow(m_hWnd, SW_HIDE);
    ui::core::EndLoop(m_nLoopToken);
}

int CPropertySheet::DoModal() {
    if (m_hWnd || m_pages.empty() || !ui::core::IsUiThread())
        return -1;
    const HWND ownerTop = ui::ModalOwner(m_pParentWnd);

    auto* widget = new ui::FrameWidget(nullptr);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    widget->setWindowFlags(ui::TopLevelFlags(style));
    widget->setWindowTitle(QString::fromStdString(m_strCaption));
    ui::WindowRecord* r = ui::NewRecord(ui::WindowKind::Sheet, "PropertySheet");
    r->style = style;
    ui::BindWidget(r, widget);
    r->object = this;
    m_hWnd = r->handle;
    const HWND hwnd = m_hWnd;

    SheetWidgets& parts = sheetParts[this];
    auto* layout = new QVBoxLayout(widget);
    parts.tabs = new QTabBar(widget);
    parts.stack = new QStackedWidget(widget);
    for (CPropertyPage* page : m_pages) {
        parts.tabs->addTab(QString::fromUtf8(page->GetTemplate().caption));
        page->m_pSheet = this;
    }
    // The stack is as large as the largest page.
    const ui::DialogUnits units = ui::DialogUnits::Current();
    // Width and height are taken separately: pages of 200 by 100 and 150 by 180 pixels give a
    // stack of 200 by 180.
    int width = 0, height = 0;
    for (CPropertyPage* page : m_pages) {
        width = std::max(width, units.X(page->GetTemplate().cx));
        height = std::max(height, units.Y(page->GetTemplate().cy));
    }
    parts.stack->setFixedSize(width, height);
    layout->addWidget(parts.tabs);
    layout->addWidget(parts.stack);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* buttonHost = new QWidget(widget);
    buttonHost->setLayout(buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(AddButton(r, buttonHost, IDOK, "OK", true));
    buttons->addWidget(AddButton(r, buttonHost, IDCANCEL, "Cancel", false));
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW))
        buttons->addWidget(AddButton(r, buttonHost, int(kApplyNowId), "&Apply", false));
    layout->addWidget(buttonHost);
    widget->setFixedSize(widget->sizeHint());
    // Connected after the tabs are added, because QTabBar makes the first added tab current and
    // emits currentChanged for it. The handle is captured by value so that a signal during
    // teardown is dropped before it touches sheetParts.
    QObject::connect(parts.tabs, &QTabBar::currentChanged, [this, hwnd](int index) {
        if (!::IsWindow(hwnd) || sheetParts[this].switching)
            return;
        SetActivePage(index);
    });
    if (ownerTop)
        ui::SetOwnerWindow(widget, ownerTop);
    ui::Publish(r);

    m_nActive = -1;
    m_nModalResult = -1;
    // Set before the first page is shown, so that a page or OnInitDialog can already end the
    // sheet; the loop below is then skipped and the result given to EndSheet is returned.
    m_bModalRunning = true;
    m_nLoopToken = 0;
    const int start = m_nStartPage < m_pages.size() ? int(m_nStartPage) : 0;
    ShowPage(start);
    OnInitDialog();
    if (m_bModalRunning && ::IsWindow(hwnd)) {
        if (CPropertyPage* page = GetActivePage())
            ui::FocusFirstControl(page->m_hWnd);
        if (!ui::RunModal(this, ownerTop, &m_nLoopToken) && m_nModalResult == -1)
            m_nModalResult = IDCANCEL;
    }
    m_bModalRunning = false;
    m_nLoopToken = 0;
    if (::IsWindow(hwnd))
        ::DestroyWindow(hwnd);
    sheetParts.erase(this);
    m_nActive = -1;
    return m_nModalResult;
}
