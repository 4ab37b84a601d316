// Controls from templates and their Qt widgets. See detail/ControlWidgets.h.
#include "platform/ui/detail/ControlWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QValidator>

#include <algorithm>
#include <cstring>

#include "platform/ui/CButton.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CImageList.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/CSpinButtonCtrl.h"
#include "platform/ui/CStatic.h"
#include "platform/ui/CTreeCtrl.h"
#include "platform/ui/detail/ImageListData.h"
#include "platform/ui/detail/WindowRecord.h"

namespace ui {
namespace {

// Only digits can be typed; the program may still set any text.
class DigitsValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Empty input is Acceptable, so the user can clear the field. A single non-digit rejects the
    // whole edit: pasting "12a" inserts nothing.
    State validate(QString& input, int&) const override {
        for (QChar c : input)
            if (c < QChar('0') || c > QChar('9'))
                return Invalid;
        return Acceptable;
    }
};

// Class names match regardless of case, so a template may say "BUTTON" or "Button".
bool SameName(const char* a, const char* b) {
    return ::strcasecmp(a, b) == 0;
}

bool IsRadio(const WindowRecord* r) {
    if (r->kind != WindowKind::Button)
        return false;
    // The button type is a number inside the masked bits, not a set of flags, so it has to be
    // compared whole after masking.
    const DWORD kind = r->style & BS_TYPEMASK;
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

// The radio buttons of the group that the control belongs to: from the nearest
// control at or before it that starts a group, up to the next group start.
std::vector<WindowRecord*> RadioGroupOf(WindowRecord* control) {
    // The result stays empty when the control has no parent record or is not listed among its
    // parent's children.
    std::vector<WindowRecord*> group;
    WindowRecord* parent = Find(control->parent);
    if (!parent)
        return group;
    const auto& kids = parent->children;
    auto self = std::find(kids.begin(), kids.end(), control->handle);
    if (self == kids.end())
        return group;
    auto start = self;
    // The test includes the control itself, so one that carries WS_GROUP starts its own group.
    // Without any WS_GROUP before it, the group starts at the parent's first child.
    while (start != kids.begin()) {
        WindowRecord* r = Find(*start);
        if (r && (r->style & WS_GROUP))
            break;
        --start;
    }
    for (auto it = start; it != kids.end(); ++it) {
        WindowRecord* r = Find(*it);
        if (!r)
            continue;
        // The start is exempt because it normally carries WS_GROUP itself. With children A (radio,
        // WS_GROUP), B (radio), C (edit, WS_GROUP), a call for B walks back to A, collects A and
        // B, and stops at C.
        if (it != start && (r->style & WS_GROUP))
            break;
        if (IsRadio(r))
            group.push_back(r);
    }
    return group;
}

// Runs after Qt has already changed the button, so checked is the new state. The check state is
// settled here before the parent hears BN_CLICKED, so a handler that reads the buttons sees the
// final result.
void OnButtonClicked(HWND hwnd, bool checked) {
    WindowRecord* r = Find(hwnd);
    if (!r)
        return;
    auto* button = qobject_cast<QAbstractButton*>(r->widget.data());
    const DWORD kind = r->style & BS_TYPEMASK;
    if (button && kind == BS_AUTORADIOBUTTON) {
        // Qt's own exclusivity is switched off in CreateControl, so the rest of the WS_GROUP group
        // is cleared by hand. setChecked does not emit clicked, so this does not come back into
        // this function.
        for (WindowRecord* peer : RadioGroupOf(r))
            if (peer != r)
                if (auto* other = qobject_cast<QAbstractButton*>(peer->widget.data()))
                    other->setChecked(false);
        // Without auto-exclusivity, clicking a radio button that is already checked unchecks it;
        // this puts the check back.
        button->setChecked(true);
    } else if (button && (kind == BS_CHECKBOX || kind == BS_RADIOBUTTON)) {
        // Not automatic: the program decides the check state.
        const QSignalBlocker block(button);
        // Undoes Qt's toggle: a click that turned the box from off to on arrives with checked true
        // and is set back to off.
        button->setChecked(!checked);
    }
    NotifyCommand(hwnd, BN_CLICKED);
}

// The caller takes ownership; CreateControl stores the object in the record's ownObject. Kinds
// without a case of their own get a CStatic.
CWnd* NewControlObject(WindowKind kind) {
    switch (kind) {
    case WindowKind::Button:
        return new CButton;
    case WindowKind::Edit:
        return new CEdit;
    case WindowKind::ComboBox:
        return new CComboBox;
    case WindowKind::TreeView:
        return new CTreeCtrl;
    case WindowKind::ListView:
        return new CListCtrl;
    case WindowKind::UpDown:
        return new CSpinButtonCtrl;
    default:
        return new CStatic;
    }
}

} // namespace

// A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the font
// height. If the 52 letters measure 364 pixels and the font is 16 high, the average is 7, x is
// 1.75 and y is 2, so a control of 50 by 14 units becomes 88 by 28 pixels after rounding.
DialogUnits DialogUnits::Current() {
    const QFontMetrics metrics(QApplication::font());
    const double average = metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                           52.0;
    return {average / 4.0, metrics.height() / 8.0};
}

WindowRecord* CreateControl(WindowRecord* parent, const ControlTemplate& t,
                            const DialogUnits& units) {
    QWidget* host = parent->widget;
    WindowKind kind = WindowKind::Static;
    const char* cls = t.className ? t.className : "Static";
    if (SameName(cls, "Button"))
        kind = WindowKind::Button;
    else if (SameName(cls, "Edit"))
        kind = WindowKind::Edit;
    else if (SameName(cls, "ComboBox"))
        kind = WindowKind::ComboBox;
    else if (SameName(cls, "TreeView"))
        kind = WindowKind::TreeView;
    else if (SameName(cls, "UpDown"))
        kind = WindowKind::UpDown;
    else if (SameName(cls, "ListView"))
        kind = WindowKind::ListView;

    WindowRecord* r = NewRecord(kind, cls);
    r->parent = parent->handle;
    r->id = t.id;
    r->style = t.style | WS_CHILD;
    const QString text = QString::fromUtf8(t.text ? t.text : "");
    const HWND hwnd = r->handle;
    QWidget* widget = nullptr;
    QRect geometry(units.X(t.x), units.Y(t.y), units.X(t.cx), units.Y(t.cy));

    switch (kind) {
    case WindowKind::Button: {
        const DWORD bs = t.style & BS_TYPEMASK;
        if (bs == BS_GROUPBOX) {
            auto* box = new QGroupBox(text, host);
            box->setFocusPolicy(Qt::NoFocus);
            widget = box;
        } else {
            QAbstractButton* button;
            if (bs == BS_CHECKBOX || bs == BS_AUTOCHECKBOX) {
                button = new QCheckBox(text, host);
            } else if (bs == BS_RADIOBUTTON || bs == BS_AUTORADIOBUTTON) {
                button = new QRadioButton(text, host);
                button->setAutoExclusive(false); // groups follow WS_GROUP, not the parent
            } else {
                auto* push = new QPushButton(text, host);
                push->setAutoDefault(false); // Enter is the dialog's business
                button = push;
            }
            button->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            QObject::connect(button, &QAbstractButton::clicked,
                             [hwnd](bool checked) { OnButtonClicked(hwnd, checked); });
            widget = button;
        }
        break;
    }
    case WindowKind::Edit: {
        auto* edit = new QLineEdit(text, host);
        edit->setReadOnly(t.style & ES_READONLY);
        if (t.style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        if (t.style & ES_NUMBER)
            edit->setValidator(new DigitsValidator(edit));
        edit->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        QObject::connect(edit, &QLineEdit::textChanged, [hwnd] { NotifyCommand(hwnd, EN_CHANGE); });
        widget = edit;
        break;
    }
    case WindowKind::ComboBox: {
        auto* combo = new QComboBox(host);
        combo->setEditable(false);
        combo->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        QObject::connect(combo, &QComboBox::activated,
                         [hwnd] { NotifyCommand(hwnd, CBN_SELCHANGE); });
        // A template gives a combo box the height of its open list.
        geometry.setHeight(std::min(geometry.height(), combo->sizeHint().height()));
        widget = combo;
        break;
    }
    case WindowKind::TreeView: {
        auto* tree = new TreeWidget(host);
        tree->setRootIsDecorated(t.style & TVS_LINESATROOT);
        tree->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        QObject::connect(tree, &QTreeWidget::currentItemChanged,
                         [hwnd, tree](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                             if (tree->suppressNotifications)
                                 return;
                             NMTREEVIEW nm;
                             nm.hdr.code = TVN_SELCHANGED;
                             nm.action = tree->ChangeCause();
                             nm.itemOld.hItem = tree->HandleOf(before);
                             nm.itemNew.hItem = tree->HandleOf(now);
                             NotifyParent(hwnd, &nm.hdr);
                         });
        widget = tree;
        break;
    }
    case WindowKind::ListView: {
        auto* list = new ListWidget(host, t.style);
        list->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        QObject::connect(list, &QTreeWidget::itemSelectionChanged, [list] {
            if (!list->suppressNotifications)
                list->NotifySelectionChanged();
        });
        widget = list;
        break;
    }
    case WindowKind::UpDown:
        widget = new SpinWidget(host, t.style);
        break;
    default: {
        auto* label = new QLabel(host);
        label->setTextFormat(Qt::PlainText);
        const DWORD ss = t.style & 0x1F;
        if (ss == SS_BITMAP && t.image) {
            QPixmap picture;
            picture.loadFromData(t.image->data, uint(t.image->size));
            label->setPixmap(picture);
        } else {
            label->setText(text);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignTop | (ss == SS_CENTER  ? Qt::AlignHCenter
                                                : ss == SS_RIGHT ? Qt::AlignRight
                                                                 : Qt::AlignLeft));
        }
        label->setFocusPolicy(Qt::NoFocus);
        widget = label;
        break;
    }
    }

    widget->setGeometry(geometry);
    widget->setEnabled(!(t.style & WS_DISABLED));
    widget->setVisible(t.style & WS_VISIBLE);
    if (kind == WindowKind::Button && (t.style & BS_TYPEMASK) == BS_GROUPBOX)
        widget->lower(); // a frame behind the controls it surrounds
    BindWidget(r, widget);
    r->ownObject.reset(NewControlObject(kind));
    r->ownObject->m_hWnd = hwnd;
    r->object = r->ownObject.get();
    parent->children.push_back(hwnd);
    return r;
}

void FinishControls(WindowRecord* parent) {
    QWidget* previous = nullptr;
    const auto& kids = parent->children;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        WindowRecord* r = Find(kids[i]);
        if (!r || !r->widget)
            continue;
        // Only a label with an ampersand gets a buddy, because the shortcut needs a control to
        // move to. With "&Name:" followed by an edit, Alt+N focuses the edit.
        if (auto* label = qobject_cast<QLabel*>(r->widget.data());
            label && label->text().contains('&')) {
            for (std::size_t j = i + 1; j < kids.size(); ++j) {
                WindowRecord* next = Find(kids[j]);
                // Skips labels and group boxes, which have NoFocus, but accepts a control that
                // takes focus only by click.
                if (next && next->widget && next->widget->focusPolicy() != Qt::NoFocus) {
                    label->setBuddy(next->widget);
                    break;
                }
            }
        }
        // Each Tab control is linked to the one before it: for A, B, C the calls are (A, B) and
        // (B, C). Controls without Tab focus are left out and do not break the chain.
        if (r->widget->focusPolicy() & Qt::TabFocus) {
            if (previous)
                QWidget::setTabOrder(previous, r->widget);
            previous = r->widget;
        }
    }
}

// ---- TreeWidget ----

TreeWidget::TreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // mouseDoubleClickEvent does the expanding after asking the parent. If Qt did it too, the item
    // would toggle twice.
    setExpandsOnDoubleClick(false);
}

// An item that was never registered has no handle data, which reads as 0 and so gives a null
// handle.
HTREEITEM TreeWidget::HandleOf(QTreeWidgetItem* item) const {
    return item ? reinterpret_cast<HTREEITEM>(item->data(0, kHandleRole).toULongLong()) : nullptr;
}

// The handle is a lookup key and is never dereferenced, so a handle whose item has been forgotten
// simply finds nothing.
QTreeWidgetItem* TreeWidget::ItemOf(HTREEITEM handle) const {
    auto it = items.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == items.end() ? nullptr : it->second;
}

HTREEITEM TreeWidget::Register(QTreeWidgetItem* item) {
    // Incremented before use, so the first handle is 1 and 0 remains free to mean "no item".
    const std::uintptr_t value = ++nextHandle;
    items.emplace(value, item);
    item->setData(0, kHandleRole, QVariant::fromValue<qulonglong>(value));
    return reinterpret_cast<HTREEITEM>(value);
}

// Only removes the handles; the items are not deleted. Call it while the item still exists and
// still has its children, because both are read here.
void TreeWidget::Forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
    items.erase(reinterpret_cast<std::uintptr_t>(HandleOf(item)));
}

void TreeWidget::RefreshIcon(QTreeWidgetItem* item) {
    if (!imageList || !imageList->GetImages()) {
        item->setIcon(0, QIcon());
        return;
    }
    const auto& images = imageList->GetImages()->images;
    // An image index that was never set reads as 0, the first image. A negative or too large index
    // adds no picture for that state.
    const int normal = item->data(0, kImageRole).toInt();
    const int selected = item->data(0, kSelectedImageRole).toInt();
    QIcon icon;
    if (normal >= 0 && normal < int(images.size()))
        icon.addPixmap(QPixmap::fromImage(images[normal]), QIcon::Normal);
    if (selected >= 0 && selected < int(images.size()))
        icon.addPixmap(QPixmap::fromImage(images[selected]), QIcon::Selected);
    item->setIcon(0, icon);
}

// Qt emits currentItemChanged during the base call, so the cause has to be set around it.
// Resetting it afterwards keeps later changes made by code from being reported as mouse actions.
void TreeWidget::mousePressEvent(QMouseEvent* event) {
    changeCause = TVC_BYMOUSE;
    QTreeWidget::mousePressEvent(event);
    changeCause = TVC_UNKNOWN;
}

void TreeWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    changeCause = TVC_BYMOUSE;
    QTreeWidget::mouseDoubleClickEvent(event);
    changeCause = TVC_UNKNOWN;
    WindowRecord* r = FindByWidget(this);
    if (!r || !item)
        return;
    if (currentItem() != item)
        setCurrentItem(item);
    NMHDR hdr;
    hdr.code = NM_DBLCLK;
    // The parent's handler may delete the item, so only its handle is kept across the notification
    // and the item is looked up again afterwards. A nonzero result from the parent prevents the
    // expanding or collapsing.
    const HTREEITEM handle = HandleOf(item);
    const LRESULT result = NotifyParent(r->handle, &hdr);
    if (QTreeWidgetItem* still = ItemOf(handle); result == 0 && still && still->childCount())
        still->setExpanded(!still->isExpanded());
}

void TreeWidget::keyPressEvent(QKeyEvent* event) {
    changeCause = TVC_BYKEYBOARD;
    QTreeWidget::keyPressEvent(event);
    changeCause = TVC_UNKNOWN;
}

// ---- ListWidget ----

ListWidget::ListWidget(QWidget* parent, DWORD style) : QTreeWidget(parent) {
    // Starts without columns; they come from CListCtrl::InsertColumn.
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                             : QAbstractItemView::ExtendedSelection);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    // The user cannot drag columns, so their visual order stays the one the program gave them.
    header()->setSectionsMovable(false);
}

// Sent once per change of the selection, however many rows it touched. It names no row, so the
// parent has to read the selection itself.
void ListWidget::NotifySelectionChanged() {
    WindowRecord* r = FindByWidget(this);
    if (!r)
        return;
    NMLISTVIEW nm;
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.uChanged = LVIF_STATE;
    NotifyParent(r->handle, &nm.hdr);
}

// ---- SpinWidget ----

SpinWidget::SpinWidget(QWidget* parent, DWORD spinStyle)
    : QWidget(parent), upButton(new QToolButton(this)), downButton(new QToolButton(this)),
      style(spinStyle) {
    upButton->setArrowType(Qt::UpArrow);
    downButton->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {upButton, downButton}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(400);
        b->setAutoRepeatInterval(100);
        b->setFocusPolicy(Qt::NoFocus);
    }
    setFocusPolicy((style & (UDS_ARROWKEYS | WS_TABSTOP)) ? Qt::StrongFocus : Qt::ClickFocus);
    QObject::connect(upButton, &QToolButton::clicked, [this] { Repeat(true); });
    QObject::connect(downButton, &QToolButton::clicked, [this] { Repeat(false); });
}

void SpinWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    upButton->setGeometry(0, 0, width(), half);
    // The lower button takes the odd pixel: a height of 23 gives 11 and 12.
    downButton->setGeometry(0, half, width(), height() - half);
}

// Presses that follow each other closely are one hold; the step grows with
// the time the arrow has been held.
void SpinWidget::Repeat(bool up) {
    static constexpr qint64 kSameHold = 300; // ms between presses of one hold
    // A hold starts over on the first press, after a gap of more than 300 ms, or when the
    // direction changes, so a reversal begins again with steps of 1.
    if (!lastPress.isValid() || lastPress.elapsed() > kSameHold || up != lastUp)
        held.start();
    lastPress.start();
    lastUp = up;
    const qint64 ms = held.elapsed();
    // The step is 1 during the first two seconds of a hold, 5 from 2000 ms and 20 from 5000 ms.
    Press(up, ms >= 5000 ? 20 : ms >= 2000 ? 5 : 1);
}

void SpinWidget::Press(bool up, int step) {
    WindowRecord* r = FindByWidget(this);
    if (!r)
        return;
    // Up moves towards upper, whichever end is larger. In the default range, lower 100 and upper
    // 0, up from 50 with step 1 gives delta -1 and position 49.
    const int delta = (upper >= lower) == up ? step : -step;
    NMUPDOWN nm;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = pos;
    nm.iDelta = delta;
    // The parent is asked before the move: iPos is still the old position, and a nonzero result
    // leaves pos unchanged.
    if (NotifyParent(r->handle, &nm.hdr) != 0)
        return;
    const int low = std::min(lower, upper);
    const int high = std::max(lower, upper);
    // Reads the delta back from the structure, so a change the parent made to it takes effect.
    int next = pos + nm.iDelta;
    if (next < low)
        next = (style & UDS_WRAP) ? high : low;
    // Wrapping lands on the opposite end and drops the excess. In a range of 0 to 100, 98 plus 5
    // gives 0 with UDS_WRAP and 100 without it.
    if (next > high)
        next = (style & UDS_WRAP) ? low : high;
    pos = next;
}

void SpinWidget::keyPressEvent(QKeyEvent* event) {
    // Keyboard auto-repeat goes through Repeat as well, so holding a key speeds up just as holding
    // an arrow button does.
    if ((style & UDS_ARROWKEYS) && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        Repeat(event->key() == Qt::Key_Up);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ui
