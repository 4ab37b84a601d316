// Message maps: each window class lists the messages, commands and
// notifications it handles, and hands the rest to its base class's map.
//
//   // in the class body
//   DECLARE_MESSAGE_MAP()
//
//   // in the source file
//   BEGIN_MESSAGE_MAP(CCorvexDlg, CDialog)
//       MapMessage(WM_PAINT, &CCorvexDlg::OnPaintMessage),      // LRESULT (WPARAM, LPARAM)
//       MapCommand(1000, &CCorvexDlg::OnHide),                  // void ()
//       MapControl(CBN_SELCHANGE, 1015, &CCorvexDlg::OnPick),   // void ()
//       MapNotify(TVN_SELCHANGED, 1005, &CSetupDlg::OnSel),     // void (NMHDR*, LRESULT*)
//   END_MESSAGE_MAP()
//
// MapMessage takes any message number: WM_* of the framework, the WM_USER range,
// or a number from RegisterWindowMessage. MapCommand handles WM_COMMAND with
// notification code 0 from a menu item or a button (BN_CLICKED is 0).
// MapControl handles WM_COMMAND with that control notification code. MapNotify
// handles WM_NOTIFY with that code; the handler sets *result (0 at entry).
// Lookup walks from the most derived class's map to the base maps; the first
// matching entry wins.
#pragma once

#include "platform/core/CObject.h"
#include "platform/ui/UiTypes.h"

#include <functional>
#include <initializer_list>
#include <vector>

class CCmdTarget;

struct MessageMapEntry {
    enum class Kind { Message, Command, Control, Notify };
    Kind kind = Kind::Message;
    UINT message = 0; // Message: the message number
    UINT code = 0;    // Control, Notify: the notification code
    UINT id = 0;      // Command, Control, Notify: the control or command ID
    // Calls the handler on the object; sets *result. Always handles the message.
    std::function<void(CCmdTarget* self, WPARAM, LPARAM, LRESULT* result)> call;
};

class CMessageMap {
public:
    CMessageMap(const CMessageMap* baseMap, std::initializer_list<MessageMapEntry> mapEntries)
        : base(baseMap), entries(mapEntries) {}

    const MessageMapEntry* FindMessage(UINT message) const;
    const MessageMapEntry* FindCommand(UINT id) const;
    const MessageMapEntry* FindControl(UINT code, UINT id) const;
    const MessageMapEntry* FindNotify(UINT code, UINT id) const;

private:
    template <class Match> const MessageMapEntry* Find(Match match) const;

    const CMessageMap* base;
    std::vector<MessageMapEntry> entries;
};

// Something that has a message map: windows and the application object.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

public:
    virtual const CMessageMap* GetMessageMap() const;

    // Routes a command (code 0) or control notification (code != 0) through the
    // message map. TRUE when an entry handled it.
    virtual BOOL OnCmdMsg(UINT id, UINT code);

protected:
    static const CMessageMap& ThisMessageMap();
};

template <class T> MessageMapEntry MapMessage(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM)) {
    MessageMapEntry e;
    e.kind = MessageMapEntry::Kind::Message;
    e.message = message;
    e.call = [handler](CCmdTarget* self, WPARAM w, LPARAM l, LRESULT* result) {
        *result = (static_cast<T*>(self)->*handler)(w, l);
    };
    return e;
}

template <class T> MessageMapEntry MapCommand(UINT id, void (T::*handler)()) {
    MessageMapEntry e;
    e.kind = MessageMapEntry::Kind::Command;
    e.id = id;
    e.call = [handler](CCmdTarget* self, WPARAM, LPARAM, LRESULT* result) {
        (static_cast<T*>(self)->*handler)();
        *result = 0;
    };
    return e;
}

template <class T> MessageMapEntry MapControl(UINT code, UINT id, void (T::*handler)()) {
    MessageMapEntry e = MapCommand(id, handler);
    e.kind = MessageMapEntry::Kind::Control;
    e.code = code;
    return e;
}

template <class T>
MessageMapEntry MapNotify(UINT code, UINT id, void (T::*handler)(NMHDR*, LRESULT*)) {
    MessageMapEntry e;
    e.kind = MessageMapEntry::Kind::Notify;
    e.code = code;
    e.id = id;
    e.call = [handler](CCmdTarget* self, WPARAM, LPARAM l, LRESULT* result) {
        *result = 0;
        (static_cast<T*>(self)->*handler)(reinterpret_cast<NMHDR*>(l), result);
    };
    return e;
}

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const CMessageMap& ThisMessageMap();                                                    \
                                                                                                   \
public:                                                                                            \
    const CMessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(Class, Base)                                                             \
    const CMessageMap* Class::GetMessageMap() const {                                              \
        return &Class::ThisMessageMap();                                                           \
    }                                                                                              \
    const CMessageMap& Class::ThisMessageMap() {                                                   \
        static const CMessageMap map(&Base::ThisMessageMap(), {

#define END_MESSAGE_MAP()                                                                          \
    });                                                                                            \
    return map;                                                                                    \
    }
