// Message-map lookup and the root map of CCmdTarget.
#include "platform/ui/MessageMap.h"

// Lookups share one walk: a predicate is tried on each entry of a map in listed order, then on
// those of its base, until one matches or the chain ends. OnCmdMsg uses this to find a handler and
// call it on the object.
template <class Match> const MessageMapEntry* CMessageMap::Find(Match match) const {
    for (const CMessageMap* map = this; map; map = map->base)
        for (const MessageMapEntry& e : map->entries)
            if (match(e))
                return &e;
    return nullptr;
}

const MessageMapEntry* CMessageMap::FindMessage(UINT message) const {
    return Find([&](const MessageMapEntry& e) {
        return e.kind == MessageMapEntry::Kind::Message && e.message == message;
    });
}

const MessageMapEntry* CMessageMap::FindCommand(UINT id) const {
    return FindControl(0, id);
}

// A command is a control notification with code 0 (BN_CLICKED), so either kind
// of entry handles it.
const MessageMapEntry* CMessageMap::FindControl(UINT code, UINT id) const {
    return Find([&](const MessageMapEntry& e) {
        if (e.id != id)
            return false;
        if (e.kind == MessageMapEntry::Kind::Control)
            return e.code == code;
        // With code 0 a Command entry matches its id; with code 1 only a Control entry listing
        // code 1 can.
        return e.kind == MessageMapEntry::Kind::Command && code == 0;
    });
}

const MessageMapEntry* CMessageMap::FindNotify(UINT code, UINT id) const {
    return Find([&](const MessageMapEntry& e) {
        return e.kind == MessageMapEntry::Kind::Notify && e.code == code && e.id == id;
    });
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const CMessageMap& CCmdTarget::ThisMessageMap() {
    // The null base ends every walk that gets this far.
    static const CMessageMap map(nullptr, {});
    return map;
}

const CMessageMap* CCmdTarget::GetMessageMap() const {
    return &ThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    // GetMessageMap is virtual, so the search starts at the object's most derived map.
    const MessageMapEntry* e = GetMessageMap()->FindControl(code, id);
    if (!e)
        return FALSE;
    LRESULT result = 0;
    // The id travels in the low word and the code in the high word; the handler's result is
    // dropped.
    e->call(this, MAKEWPARAM(WORD(id), WORD(code)), 0, &result);
    return TRUE;
}
