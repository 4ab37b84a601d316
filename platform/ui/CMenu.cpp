// CMenu: menus from resources and pop-up tracking.
#include "platform/ui/CMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <memory>
#include <vector>

#include "platform/ui/CWnd.h"
#include "platform/ui/detail/MenuData.h"

// Keeps a menu as a tree of MenuData, whose address serves as the HMENU, and builds a QMenu from
// it only while a pop-up is tracked. Changes made through AppendMenu or EnableMenuItem therefore
// show at the next tracking. A CMenu owns its tree unless m_bOwnedByWindow is set; the wrappers
// from GetSubMenu and FromHandle set it and merely refer to data owned elsewhere. Command ids
// travel in the QAction data and come back as the chosen command.
IMPLEMENT_DYNAMIC(CMenu, CObject)

namespace ui {

// Holds the innermost menu now being tracked, as set by TrackPopupMenu. The QPointer turns null by
// itself when that menu is destroyed.
QPointer<QMenu>& OpenPopupMenu() {
    static QPointer<QMenu> open;
    return open;
}

namespace {

MenuData* DataOf(HMENU menu) {
    return reinterpret_cast<MenuData*>(menu);
}

void Fill(QMenu* menu, const MenuData& data) {
    for (const MenuItem& item : data.items) {
        const QString text = QString::fromStdString(item.text);
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
        } else if (item.popup) {
            QMenu* sub = menu->addMenu(text);
            Fill(sub, *item.popup);
        } else {
            QAction* action = menu->addAction(text);
            // TrackPopupMenu reads the id back from here. Separators and sub-menu entries carry no
            // data and so count as command 0.
            action->setData(QVariant::fromValue<uint>(item.id));
            action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            if (item.flags & MF_CHECKED) {
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
    }
}

const MenuItem* ItemAt(const MenuData* data, UINT item, UINT flags) {
    if (!data)
        return nullptr;
    // A position counts within this menu only, separators included; a command id is searched depth
    // first through the sub-menus too.
    if (flags & MF_BYPOSITION)
        return item < data->items.size() ? &data->items[item] : nullptr;
    for (const MenuItem& i : data->items) {
        // Pop-up entries and separators are passed over, so their id fields cannot be mistaken for
        // a command.
        if (!i.popup && !(i.flags & MF_SEPARATOR) && i.id == item)
            return &i;
        if (i.popup)
            if (const MenuItem* inner = ItemAt(i.popup.get(), item, flags))
                return inner;
    }
    return nullptr;
}

} // namespace
} // namespace ui

using ui::MenuData;
using ui::MenuItem;

CMenu::CMenu() = default;

CMenu::~CMenu() {
    if (!m_bOwnedByWindow)
        DestroyMenu();
}

BOOL CMenu::CreatePopupMenu() {
    if (m_hMenu)
        return FALSE;
    m_hMenu = reinterpret_cast<HMENU>(new MenuData);
    return TRUE;
}

BOOL CMenu::LoadMenu(const MenuTemplate& resource) {
    // An object that already holds a menu refuses another; DestroyMenu has to come first.
    if (m_hMenu)
        return FALSE;
    auto root = std::make_unique<MenuData>();
    // Entry n takes the items of level n. After a level 0 pop-up the list is {root, pop-up}, so a
    // level 1 item goes into the pop-up; the next level 0 item cuts the list back to {root}.
    std::vector<MenuData*> levels{root.get()}; // the menu that takes items of each level
    for (const MenuItemTemplate& t : resource.items) {
        // On this return the unique_ptr frees the partly built tree and m_hMenu stays null.
        if (t.level < 0 || std::size_t(t.level) >= levels.size())
            return FALSE; // a level without a pop-up above it
        levels.resize(std::size_t(t.level) + 1);
        MenuData* into = levels.back();
        MenuItem item;
        item.text = t.text ? t.text : "";
        item.id = t.id;
        item.flags = t.flags;
        if (t.flags & MF_POPUP)
            item.popup = std::make_unique<MenuData>();
        into->items.push_back(std::move(item));
        // The pop-up lives in its own heap block, so this pointer stays good when the items vector
        // grows and moves its entries.
        if (t.flags & MF_POPUP)
            levels.push_back(into->items.back().popup.get());
    }
    m_hMenu = reinterpret_cast<HMENU>(root.release());
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu)
        return FALSE;
    // A menu owned elsewhere is only let go here: the handle is cleared, the data stays.
    if (!m_bOwnedByWindow)
        delete ui::DataOf(m_hMenu);
    m_hMenu = nullptr;
    return TRUE;
}

CMenu* CMenu::GetSubMenu(int position) const {
    MenuData* data = ui::DataOf(m_hMenu);
    if (!data || position < 0 || std::size_t(position) >= data->items.size())
        return nullptr;
    MenuItem& item = data->items[std::size_t(position)];
    if (!item.popup)
        return nullptr;
    // Made once and kept in the item, so repeated calls return the same pointer. The item owns it;
    // callers must not delete it or use it after the parent's data is gone.
    if (!item.wrapper) {
        item.wrapper = std::make_unique<CMenu>();
        item.wrapper->m_bOwnedByWindow = true; // the parent menu owns the pop-up
        item.wrapper->m_hMenu = reinterpret_cast<HMENU>(item.popup.get());
    }
    return item.wrapper.get();
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const std::string& text) {
    MenuData* data = ui::DataOf(m_hMenu);
    if (!data)
        return FALSE;
    MenuItem item;
    item.flags = flags;
    item.id = id;
    item.text = text;
    data->items.push_back(std::move(item));
    return TRUE;
}

UINT CMenu::GetMenuItemCount() const {
    MenuData* data = ui::DataOf(m_hMenu);
    return data ? UINT(data->items.size()) : 0;
}

UINT CMenu::GetMenuItemID(int position) const {
    MenuData* data = ui::DataOf(m_hMenu);
    if (!data || position < 0 || std::size_t(position) >= data->items.size())
        return 0;
    const MenuItem& item = data->items[std::size_t(position)];
    // A pop-up has no command id and gives UINT(-1), while a separator or a bad position gives 0.
    if (item.popup)
        return UINT(-1);
    return (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

std::string CMenu::GetMenuString(UINT item, UINT flags) const {
    const MenuItem* i = ui::ItemAt(ui::DataOf(m_hMenu), item, flags);
    return i ? i->text : std::string();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT*) {
    MenuData* data = ui::DataOf(m_hMenu);
    if (!data)
        return FALSE;
    QMenu menu;
    ui::Fill(&menu, *data);
    QPointer<QMenu>& open = ui::OpenPopupMenu();
    // Remembered so that a menu tracked from within another one puts the outer one back when it
    // closes.
    QPointer<QMenu> outer = open;
    open = &menu;
    // A choice made without the mouse (keyboard, or the driver) is seen only
    // through the trigger signal.
    QAction* triggered = nullptr;
    QObject::connect(&menu, &QMenu::triggered, [&triggered](QAction* a) { triggered = a; });
    // Blocks until the menu closes; x and y are screen coordinates.
    QAction* chosen = menu.exec(QPoint(x, y));
    if (!chosen)
        chosen = triggered;
    open = outer;
    // Read while the local QMenu is still alive, as it owns the action. A dismissed menu gives 0.
    const UINT command = chosen ? chosen->data().toUInt() : 0;
    if (flags & TPM_RETURNCMD)
        return BOOL(command);
    // Posted, not sent, so the owner handles the command from its message queue after this call
    // has queued it. Dismissing the menu posts nothing, yet the result is still TRUE.
    if (command && owner && owner->m_hWnd)
        ::PostMessage(owner->m_hWnd, WM_COMMAND, MAKEWPARAM(WORD(command), 0), 0);
    return TRUE;
}

CMenu* CMenu::FromHandle(HMENU menu) {
    // A temporary wrapper per handle, kept for the life of the process.
    static std::vector<std::unique_ptr<CMenu>> wrappers;
    for (auto& w : wrappers)
        if (w->m_hMenu == menu)
            return w.get();
    if (!menu)
        return nullptr;
    auto w = std::make_unique<CMenu>();
    w->m_bOwnedByWindow = true;
    w->m_hMenu = menu;
    // The vector holds pointers, so wrappers handed out earlier keep their addresses when it
    // grows.
    wrappers.push_back(std::move(w));
    return wrappers.back().get();
}
