// CIndexedTreeCtrl: sibling positions with a one-item cache.
#include "General/ui/CIndexedTreeCtrl.h"

CIndexedTreeCtrl::CIndexedTreeCtrl() = default;

void CIndexedTreeCtrl::ResetIndexCache() {
    cachedItem = nullptr;
    cachedFirstSibling = nullptr;
    cachedIndex = -1;
}

HTREEITEM CIndexedTreeCtrl::GetFirstSibling(HTREEITEM item) {
    if (!item)
        return nullptr;
    if (item != cachedItem) {
        cachedItem = item;
        cachedIndex = -1;
        const HTREEITEM parent = GetParentItem(item);
        cachedFirstSibling = parent ? GetChildItem(parent) : GetRootItem();
    }
    return cachedFirstSibling;
}

int CIndexedTreeCtrl::GetSiblingIndex(HTREEITEM item) {
    if (!item)
        return -1;
    if (item == cachedItem && cachedIndex >= 0)
        return cachedIndex;
    int index = 0;
    for (HTREEITEM h = GetFirstSibling(item); h; h = GetNextSiblingItem(h), ++index) {
        if (h == item) {
            cachedIndex = index;
            return index;
        }
    }
    return -1;
}

HTREEITEM CIndexedTreeCtrl::GetSiblingAt(HTREEITEM item, int n) {
    if (!item || n < 0)
        return nullptr;
    HTREEITEM h = GetFirstSibling(item);
    for (int i = 0; h && i < n; ++i)
        h = GetNextSiblingItem(h);
    return h;
}
