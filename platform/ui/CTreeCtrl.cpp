// CTreeCtrl: items, navigation, selection and images of a tree view.
#include "platform/ui/CTreeCtrl.h"

#include "platform/ui/CImageList.h"
#include "platform/ui/detail/ControlWidgets.h"
#include "platform/ui/detail/WindowRecord.h"

// Maps HTREEITEM handles to the Qt items of the tree widget behind the window and works on those.
// Methods get the widget from TreeOf and give a neutral result (nullptr, FALSE, 0 or an empty
// string) when there is none. ItemOf turns a handle into an item and HandleOf an item into a
// handle, while InsertItem registers new items and RemoveItems forgets them, so the handles must
// change together with the tree. Insertions and removals mute the widget's notifications while the
// structure changes.
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

namespace {

using ui::TreeWidget;

TreeWidget* TreeOf(HWND hwnd) {
    ui::WindowRecord* r = ui::Find(hwnd);
    return r && r->kind == ui::WindowKind::TreeView ? static_cast<TreeWidget*>(r->widget.data())
                                                    : nullptr;
}

// Calls visit on every item of the tree, parents before their children. Walks
// without recursion, so a deep tree cannot exhaust the stack.
template <typename Visit> void ForEachItem(TreeWidget* tree, Visit visit) {
    // pending works as a stack, so siblings are visited last to first: roots A and B give B,
    // everything under B, then A. visit must not delete items, because pending holds bare pointers
    // to those still to come.
    std::vector<QTreeWidgetItem*> pending;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        pending.push_back(tree->topLevelItem(i));
    while (!pending.empty()) {
        QTreeWidgetItem* item = pending.back();
        pending.pop_back();
        visit(item);
        for (int i = 0; i < item->childCount(); ++i)
            pending.push_back(item->child(i));
    }
}

bool IsSpecial(HTREEITEM item) {
    return item == TVI_ROOT || item == TVI_FIRST || item == TVI_LAST;
}

// Removes items without reporting a selection change from a half-deleted item;
// the change is reported afterwards, with no item selected.
void RemoveItems(TreeWidget* tree, HWND hwnd, const std::vector<QTreeWidgetItem*>& doomed) {
    // doomed must not hold both an item and one of its descendants, as deleting the first deletes
    // the second too. The selection is affected when the current item or one of its ancestors is
    // doomed: with C selected under B under A, removing A matches on the third step of the parent
    // walk.
    QTreeWidgetItem* current = tree->currentItem();
    bool currentGoes = false;
    for (QTreeWidgetItem* item : doomed)
        for (QTreeWidgetItem* c = current; c; c = c->parent())
            if (c == item)
                currentGoes = true;
    const HTREEITEM before = tree->HandleOf(current);
    tree->suppressNotifications = true;
    // Clearing the current item first keeps Qt from moving it to a neighbour when the items are
    // deleted.
    if (currentGoes)
        tree->setCurrentItem(nullptr);
    for (QTreeWidgetItem* item : doomed) {
        // Forget gets the item while it still exists; delete then takes it out of the tree along
        // with its children.
        tree->Forget(item);
        delete item;
    }
    tree->suppressNotifications = false;
    if (currentGoes) {
        NMTREEVIEW nm;
        nm.hdr.code = TVN_SELCHANGED;
        nm.action = TVC_UNKNOWN;
        nm.itemOld.hItem = before;
        nm.itemNew.hItem = nullptr;
        ui::NotifyParent(hwnd, &nm.hdr);
    }
}

} // namespace

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, int image, int selectedImage,
                                HTREEITEM parent, HTREEITEM after) {
    TreeWidget* tree = TreeOf(m_hWnd);
    if (!tree)
        return nullptr;
    QTreeWidgetItem* parentItem = nullptr;
    // nullptr and TVI_ROOT both mean the top level, while an unknown handle refuses the insertion.
    if (parent && parent != TVI_ROOT) {
        parentItem = tree->ItemOf(parent);
        if (!parentItem)
            return nullptr;
    }
    const int count = parentItem ? parentItem->childCount() : tree->topLevelItemCount();
    // TVI_LAST, TVI_ROOT and nullptr as after leave index at count, which appends.
    int index = count;
    if (after == TVI_FIRST) {
        index = 0;
    } else if (after && !IsSpecial(after)) {
        // A sibling under another parent is refused. With siblings a, b and c, inserting after b
        // gives index 1 + 1 = 2, so the new item lands before c.
        QTreeWidgetItem* sibling = tree->ItemOf(after);
        if (!sibling || sibling->parent() != parentItem)
            return nullptr;
        index =
            (parentItem ? parentItem->indexOfChild(sibling) : tree->indexOfTopLevelItem(sibling)) +
            1;
    }
    // Allocated only after every check has passed, so the early returns have nothing to free.
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(text));
    item->setData(0, ui::kImageRole, image);
    item->setData(0, ui::kSelectedImageRole, selectedImage);
    tree->suppressNotifications = true;
    if (parentItem)
        parentItem->insertChild(index, item);
    else
        tree->insertTopLevelItem(index, item);
    tree->suppressNotifications = false;
    tree->RefreshIcon(item);
    return tree->Register(item);
}

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after) {
    return InsertItem(text, 0, 0, parent, after);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
    TreeWidget* tree = TreeOf(m_hWnd);
    if (!tree)
        return FALSE;
    if (item == TVI_ROOT)
        return DeleteAllItems();
    QTreeWidgetItem* doomed = tree->ItemOf(item);
    if (!doomed)
        return FALSE;
    RemoveItems(tree, m_hWnd, {doomed});
    return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems() {
    TreeWidget* tree = TreeOf(m_hWnd);
    if (!tree)
        return FALSE;
    std::vector<QTreeWidgetItem*> doomed;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        doomed.push_back(tree->topLevelItem(i));
    RemoveItems(tree, m_hWnd, doomed);
    return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const {
    TreeWidget* tree = TreeOf(m_hWnd);
    return tree ? tree->HandleOf(tree->topLevelItem(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
    TreeWidget* tree = TreeOf(m_hWnd);
    QTreeWidgetItem* i = tree ? tree->ItemOf(item) : nullptr;
    return i ? tree->HandleOf(i->parent()) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
    TreeWidget* tree = TreeOf(m_hWnd);
    if (!tree)
        return nullptr;
    if (item == TVI_ROOT || item == nullptr)
        return tree->HandleOf(tree->topLevelItem(0));
    QTreeWidgetItem* i = tree->ItemOf(item);
    return i ? tree->HandleOf(i->child(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    TreeWidget* tree = TreeOf(m_hWnd);
    QTreeWidgetItem* i = tree ? tree->ItemOf(item) : nullptr;
    if (!i)
        return nullptr;
    if (QTreeWidgetItem* p = i->parent())
        return tree->HandleOf(p->child(p->indexOfChild(i) + 1));
    // Qt returns nullptr for an index past the end, so the last root item leads to
    // HandleOf(nullptr).
    return tree->HandleOf(tree->topLevelItem(tree->indexOfTopLevelItem(i) + 1));
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
    TreeWidget* tree = TreeOf(m_hWnd);
    return tree ? tree->HandleOf(tree->currentItem()) : nullptr;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
    TreeWidget* tree = TreeOf(m_hWnd);
    if (!tree)
        return FALSE;
    QTreeWidgetItem* i = item ? tree->ItemOf(item) : nullptr;
    if (item && !i)
        return FALSE;
    // The cause has to be in place before setCurrentItem, so that the selection change this
    // triggers is not put down to the mouse.
    tree->SetChangeCause(TVC_UNKNOWN);
    tree->setCurrentItem(i);
    if (i)
        i->setSelected(true);
    return TRUE;
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
    TreeWidget* tree = TreeOf(m_hWnd);
    QTreeWidgetItem* i = tree ? tree->ItemOf(item) : nullptr;
    if (!i)
        return FALSE;
    i->setExpanded(code == TVE_EXPAND);
    return TRUE;
}

BOOL CTreeCtrl::IsExpanded(HTREEITEM item) const {
    TreeWidget* tree = TreeOf(m_hWnd);
    QTreeWidgetItem* i = tree ? tree->ItemOf(item) : nullptr;
    return i && i->isExpanded();
}

UINT CTreeCtrl::GetCount() const {
    TreeWidget* tree = TreeOf(m_hWnd);
    if (!tree)
        return 0;
    UINT count = 0;
    ForEachItem(tree, [&count](QTreeWidgetItem*) { ++count; });
    return count;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
    TreeWidget* tree = TreeOf(m_hWnd);
    QTreeWidgetItem* i = tree ? tree->ItemOf(item) : nullptr;
    return i ? i->text(0).toStdString() : std::string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const std::string& text) {
    TreeWidget* tree = TreeOf(m_hWnd);
    QTreeWidgetItem* i = tree ? tree->ItemOf(item) : nullptr;
    if (!i)
        return FALSE;
    i->setText(0, QString::fromStdString(text));
    return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    TreeWidget* tree = TreeOf(m_hWnd);
    QTreeWidgetItem* i = tree ? tree->ItemOf(item) : nullptr;
    // On failure image and selectedImage keep the caller's values.
    if (!i)
        return FALSE;
    image = i->data(0, ui::kImageRole).toInt();
    selectedImage = i->data(0, ui::kSelectedImageRole).toInt();
    return TRUE;
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int) {
    TreeWidget* tree = TreeOf(m_hWnd);
    if (!tree)
        return nullptr;
    CImageList* previous = tree->imageList;
    tree->imageList = list;
    // Icons already shown were made with the previous list, so every item is refreshed against the
    // new one.
    ForEachItem(tree, [tree](QTreeWidgetItem* item) { tree->RefreshIcon(item); });
    return previous;
}

void CTreeCtrl::DoubleClickByUser(HTREEITEM item) {
    TreeWidget* tree = TreeOf(m_hWnd);
    QTreeWidgetItem* i = tree ? tree->ItemOf(item) : nullptr;
    if (!i || !tree->isEnabled())
        return;
    tree->SetChangeCause(TVC_BYMOUSE);
    tree->setCurrentItem(i);
    // Put back at once, so that later changes from code are not reported as mouse selections.
    tree->SetChangeCause(TVC_UNKNOWN);
    NMHDR hdr;
    hdr.code = NM_DBLCLK;
    const LRESULT result = ui::NotifyParent(m_hWnd, &hdr);
    // The parent may have deleted the item while handling NM_DBLCLK, so the handle is looked up
    // again. A result of 0 lets the default action run, which flips an item with children between
    // expanded and collapsed; a non-zero one suppresses it.
    if (QTreeWidgetItem* still = tree->ItemOf(item); result == 0 && still && still->childCount())
        still->setExpanded(!still->isExpanded());
}
