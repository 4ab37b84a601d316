// KySet<T>: a set kept as an ascending array without duplicates. Every operation
// is a linear walk from position 0 over the contiguous array; insertion and
// removal shift the tail. The sets hold a few elements (the machine's addresses,
// the phonebook entries, the running transfers), so nothing cleverer pays off.
//
// Element order: for a pointer type the unsigned value of the pointer; otherwise
// T's operator< and operator== (for KyString the unsigned byte order of the text).
// A set owns its elements; a set of pointers owns only the pointer values.
// No operation takes a lock: an owner that shares a set between threads runs every
// call, reads included, under one lock of its own.
#pragma once

#include "General/KyArray.h"
#include "General/KyObject.h"

#include <cstdint>
#include <type_traits>

// The order of set elements. Pointers compare as unsigned addresses.
template <class T, class Enable = void> struct KySetOrder {
    static bool Less(const T& a, const T& b) { return a < b; }
    static bool Equal(const T& a, const T& b) { return a == b; }
};

template <class T> struct KySetOrder<T, std::enable_if_t<std::is_pointer_v<T>>> {
    static std::uintptr_t Value(T p) { return reinterpret_cast<std::uintptr_t>(p); }
    static bool Less(T a, T b) { return Value(a) < Value(b); }
    static bool Equal(T a, T b) { return Value(a) == Value(b); }
};

template <class T> class KySet : public KyObject {
    using Order = KySetOrder<T>;

public:
    KySet() = default;
    KySet(const KySet& other) = default;
    KySet& operator=(const KySet& other) = default;
    ~KySet() override = default;

    // Number of elements.
    virtual int GetSize() const { return m_elements.GetSize(); }

    // The element at index, 0-based in ascending order. The index is not
    // validated: callers pass 0 <= index < GetSize().
    virtual T GetAt(int index) const { return m_elements.GetAt(index); }

    // Position of value, or -1 when it is absent.
    virtual int Find(const T& value) const {
        const int size = GetSize();
        for (int i = 0; i < size; ++i) {
            const T& element = m_elements.GetAt(i);
            if (Order::Equal(element, value))
                return i;
            if (Order::Less(value, element))
                return -1;
        }
        return -1;
    }

    virtual bool Contains(const T& value) const { return Find(value) >= 0; }

    // True when the two sets have at least one element in common.
    virtual bool Intersects(const KySet& other) const {
        int i = 0;
        int j = 0;
        while (i < GetSize() && j < other.GetSize()) {
            const T& mine = m_elements.GetAt(i);
            const T& theirs = other.m_elements.GetAt(j);
            if (Order::Equal(mine, theirs))
                return true;
            if (Order::Less(mine, theirs))
                ++i;
            else
                ++j;
        }
        return false;
    }

    // A new set of the elements present in both sets; both operands are unchanged.
    virtual KySet Intersection(const KySet& other) const {
        KySet result(*this);
        result.IntersectWith(other);
        return result;
    }

    // A new set of the elements present in either set; both operands are unchanged.
    virtual KySet Union(const KySet& other) const {
        KySet result(*this);
        result.UnionWith(other);
        return result;
    }

    // Inserts value in order; no change when it is present.
    virtual void Add(const T& value) {
        const int size = GetSize();
        for (int i = 0; i < size; ++i) {
            const T& element = m_elements.GetAt(i);
            if (Order::Equal(element, value))
                return;
            if (Order::Less(value, element)) {
                m_elements.InsertAt(i, value);
                return;
            }
        }
        m_elements.Add(value);
    }

    // Keeps only the elements that other also holds. One merge pass; once other
    // is exhausted, the rest of this set cannot be in it and goes as well.
    virtual void IntersectWith(const KySet& other) {
        if (&other == this)
            return;
        int i = 0;
        int j = 0;
        while (i < GetSize() && j < other.GetSize()) {
            const T& mine = m_elements.GetAt(i);
            const T& theirs = other.m_elements.GetAt(j);
            if (Order::Less(mine, theirs)) {
                m_elements.RemoveAt(i);
            } else if (Order::Less(theirs, mine)) {
                ++j;
            } else {
                ++i;
                ++j;
            }
        }
        if (i < GetSize())
            m_elements.RemoveAt(i, GetSize() - i);
    }

    // Deletes value; true if it was present, false (and no change) otherwise.
    virtual bool Remove(const T& value) {
        const int index = Find(value);
        if (index < 0)
            return false;
        RemoveAt(index);
        return true;
    }

    // Deletes every element and frees the storage; the set is usable at once.
    virtual void RemoveAll() { m_elements.RemoveAll(); }

    // Inserts every element of other. One merge pass; what remains of other once
    // this set is exhausted is larger than everything here and is appended.
    virtual KySet& UnionWith(const KySet& other) {
        if (&other == this)
            return *this;
        int i = 0;
        int j = 0;
        while (i < GetSize() && j < other.GetSize()) {
            const T& mine = m_elements.GetAt(i);
            const T& theirs = other.m_elements.GetAt(j);
            if (Order::Less(mine, theirs)) {
                ++i;
            } else if (Order::Less(theirs, mine)) {
                m_elements.InsertAt(i, theirs);
                ++i;
                ++j;
            } else {
                ++i;
                ++j;
            }
        }
        for (; j < other.GetSize(); ++j)
            m_elements.Add(other.m_elements.GetAt(j));
        return *this;
    }

    // Deletes the element at a known position, keeping the order of the rest. The
    // index is not validated: callers pass 0 <= index < GetSize().
    void RemoveAt(int index) { m_elements.RemoveAt(index); }

private:
    KyArray<T> m_elements; // strictly ascending, so no value occurs twice
};
