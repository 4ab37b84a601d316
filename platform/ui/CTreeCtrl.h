// CTreeCtrl: a tree view of items with text and an image from an image list.
// Items are HTREEITEM handles, valid until the item (or an ancestor) is deleted.
//
// Notifications to the parent (WM_NOTIFY): TVN_SELCHANGED (NMTREEVIEW) whenever
// the selection changes, by the user or by SelectItem; NM_DBLCLK when the user
// double-clicks (the double-clicked item is selected first).
#pragma once

#include "platform/ui/CWnd.h"

#include <string>

class CImageList;

class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)

public:
    // Inserts under parent (TVI_ROOT for a root item), after the sibling after
    // (or TVI_FIRST, TVI_LAST). Returns the new item, or nullptr.
    HTREEITEM InsertItem(const std::string& text, int image, int selectedImage,
                         HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    BOOL DeleteItem(HTREEITEM item); // with its children
    BOOL DeleteAllItems();

    HTREEITEM GetRootItem() const;                 // the first root item
    HTREEITEM GetParentItem(HTREEITEM item) const; // nullptr for a root item
    HTREEITEM GetChildItem(HTREEITEM item) const;  // first child
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const;
    BOOL SelectItem(HTREEITEM item);        // nullptr clears the selection; notifies
    BOOL Expand(HTREEITEM item, UINT code); // TVE_EXPAND or TVE_COLLAPSE
    BOOL IsExpanded(HTREEITEM item) const;
    UINT GetCount() const;

    std::string GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, const std::string& text);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;

    // The list is not owned and must outlive its use; returns the previous one.
    CImageList* SetImageList(CImageList* list, int which = TVSIL_NORMAL);

    // As if the user double-clicked the item: selects it, then NM_DBLCLK.
    void DoubleClickByUser(HTREEITEM item);
};
