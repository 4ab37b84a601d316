// The Qt widgets behind the framework's controls (internal), and the building of
// controls from a template: each control gets a window record (class name, ID,
// style, parent), the framework's own object of its class, and the connections
// that turn user actions into BN_CLICKED, CBN_SELCHANGE, TVN_SELCHANGED,
// NM_DBLCLK, LVN_ITEMCHANGED and UDN_DELTAPOS for its parent.
#pragma once

#include "platform/ui/DialogTemplate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTreeWidget>
#include <QWidget>

#include <unordered_map>
#include <vector>

class QToolButton;
class CImageList;

namespace ui {

struct WindowRecord;

// Pixels per dialog unit of the framework's dialog font.
struct DialogUnits {
    double x; // pixels per horizontal unit
    double y; // pixels per vertical unit
    static DialogUnits Current();
    int X(int units) const { return int(units * x + 0.5); }
    int Y(int units) const { return int(units * y + 0.5); }
};

// Creates the control as a child of the parent window (record and widget).
WindowRecord* CreateControl(WindowRecord* parent, const ControlTemplate& control,
                            const DialogUnits& units);
// Links labels to the next focusable control and sets the Tab order, after all
// controls of a window exist.
void FinishControls(WindowRecord* parent);

// The tree view: items carry handles that are serial numbers, never reused.
class TreeWidget : public QTreeWidget {
public:
    explicit TreeWidget(QWidget* parent);

    HTREEITEM HandleOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(HTREEITEM handle) const; // nullptr for unknown handles
    HTREEITEM Register(QTreeWidgetItem* item);
    void Forget(QTreeWidgetItem* item); // with its children

    // Current-item changes reported as TVN_SELCHANGED, with the cause.
    void SetChangeCause(UINT cause) { changeCause = cause; }
    UINT ChangeCause() const { return changeCause; }
    bool suppressNotifications = false;

    CImageList* imageList = nullptr;
    void RefreshIcon(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unordered_map<std::uintptr_t, QTreeWidgetItem*> items;
    std::uintptr_t nextHandle = 0;
    UINT changeCause = 0;
};

// The list view in report style: top-level items are its rows, one column per
// CListCtrl::InsertColumn under a visible header; rows are selected whole.
class ListWidget : public QTreeWidget {
public:
    ListWidget(QWidget* parent, DWORD style);

    std::vector<int> formats; // LVCFMT_ of each column
    // Set while the list changes its own rows or columns; a change of the
    // selection that makes is reported once afterwards by the caller.
    bool suppressNotifications = false;
    // LVN_ITEMCHANGED (iItem -1) to the parent.
    void NotifySelectionChanged();
};

// Roles of tree item data.
constexpr int kHandleRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kSelectedImageRole = Qt::UserRole + 3;

// The up-down control: two arrow buttons, no buddy.
class SpinWidget : public QWidget {
public:
    SpinWidget(QWidget* parent, DWORD style);

    int lower = 100; // the default range runs from 100 down to 0
    int upper = 0;
    int pos = 0;

    // One arrow press: UDN_DELTAPOS, then the move unless refused.
    void Press(bool up, int step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Repeat(bool up);

    QToolButton* upButton;
    QToolButton* downButton;
    QElapsedTimer held;      // since the start of the current hold
    QElapsedTimer lastPress; // since the last press
    bool lastUp = false;
    DWORD style;
};

} // namespace ui
