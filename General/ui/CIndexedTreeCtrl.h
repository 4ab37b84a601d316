// CIndexedTreeCtrl: a tree view that tells an item's position among its
// siblings and finds the item at a position, with a one-item cache.
//
// The cache describes one item (the last one asked about): its level's first
// item and, once computed, its index. Whoever changes the tree keeps the cache
// right: call ResetIndexCache whenever the tree is refilled and before deleting
// the cached item.
#pragma once

#include "platform/ui/CTreeCtrl.h"

class CIndexedTreeCtrl : public CTreeCtrl {
public:
    CIndexedTreeCtrl();

    void ResetIndexCache();
    // The first item of the item's level: its parent's first child, or the first
    // root item for a root item. nullptr for nullptr.
    HTREEITEM GetFirstSibling(HTREEITEM item);
    // The item's position among its siblings from 0; -1 for nullptr or an item
    // not found on its level.
    int GetSiblingIndex(HTREEITEM item);
    // The sibling n steps from the first item of the item's level; nullptr for
    // nullptr, a negative n, or a level with fewer items.
    HTREEITEM GetSiblingAt(HTREEITEM item, int n);

private:
    HTREEITEM cachedItem = nullptr;         // the item the cache describes
    HTREEITEM cachedFirstSibling = nullptr; // first item of cachedItem's level
    int cachedIndex = -1;                   // cachedItem's index, -1 when not yet known
};
