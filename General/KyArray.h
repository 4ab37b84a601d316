// KyArray<T>: a plain array of values that keeps its elements in the order in
// which the caller put them. It offers the usual array operations (size, resize,
// access by index, add, insert and remove at a position, remove all) plus the
// whole-array copy and append used for the provider lists. Indexes are int and
// are not validated beyond debug assertions: callers pass 0 <= index < GetSize().
//
// Storage grows as follows: the first allocation is exactly the size needed; after
// that the capacity rises by a step of GetSize() / 8, held between 4 and 1024
// elements, or straight to the needed size when that is larger. Resizing to 0 and
// RemoveAll free the storage. The array holds no lock.
#pragma once

#include "General/KyObject.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

template <class T> class KyArray : public KyObject {
public:
    KyArray() = default;
    KyArray(const KyArray& other) : KyObject(other) { Copy(other); }
    KyArray(KyArray&& other) noexcept = default;
    KyArray& operator=(const KyArray& other) {
        if (this != &other)
            Copy(other);
        return *this;
    }
    KyArray& operator=(KyArray&& other) noexcept = default;
    ~KyArray() override = default;

    int GetSize() const { return static_cast<int>(m_data.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_data.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }
    // Number of elements the storage holds without growing.
    int GetCapacity() const { return static_cast<int>(m_data.capacity()); }

    // Resizes to newSize elements: new ones are default values, surplus ones are
    // destroyed. A size of 0 frees the storage.
    void SetSize(int newSize) {
        assert(newSize >= 0);
        if (newSize <= 0) {
            RemoveAll();
            return;
        }
        Grow(newSize);
        m_data.resize(static_cast<std::size_t>(newSize));
    }

    // Releases storage beyond the current size.
    void FreeExtra() { m_data.shrink_to_fit(); }

    // Destroys every element and frees the storage; the array is usable at once.
    void RemoveAll() { std::vector<T>().swap(m_data); }

    const T& GetAt(int index) const {
        assert(index >= 0 && index < GetSize());
        return m_data[static_cast<std::size_t>(index)];
    }
    T& ElementAt(int index) {
        assert(index >= 0 && index < GetSize());
        return m_data[static_cast<std::size_t>(index)];
    }
    void SetAt(int index, const T& value) { ElementAt(index) = value; }
    T& operator[](int index) { return ElementAt(index); }
    const T& operator[](int index) const { return GetAt(index); }
    T* GetData() { return m_data.data(); }
    const T* GetData() const { return m_data.data(); }

    // Sets the element at index, growing the array first when index is beyond the end.
    void SetAtGrow(int index, const T& value) {
        assert(index >= 0);
        T copy(value); // value may live in this array's storage
        if (index >= GetSize())
            SetSize(index + 1);
        ElementAt(index) = std::move(copy);
    }

    // Appends value; returns its index.
    int Add(const T& value) {
        T copy(value);
        Grow(GetSize() + 1);
        m_data.push_back(std::move(copy));
        return GetSize() - 1;
    }

    // Inserts count copies of value in front of the element at index, moving it and
    // the ones after it up. An index at or beyond the end first grows the array to
    // index elements, so the copies land at index.
    void InsertAt(int index, const T& value, int count = 1) {
        assert(index >= 0 && count >= 0);
        if (count <= 0)
            return;
        T copy(value);
        if (index > GetSize())
            SetSize(index);
        Grow(GetSize() + count);
        m_data.insert(m_data.begin() + index, static_cast<std::size_t>(count), copy);
    }

    // Removes count elements from index on, moving the rest down.
    void RemoveAt(int index, int count = 1) {
        assert(index >= 0 && count >= 0 && index + count <= GetSize());
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

    // Makes this array a copy of source: resized to its size, then each element
    // assigned in turn.
    void Copy(const KyArray& source) {
        if (this == &source)
            return;
        SetSize(source.GetSize());
        for (int i = 0; i < source.GetSize(); ++i)
            ElementAt(i) = source.GetAt(i);
    }

    // Appends every element of source (which may be this array) in its order;
    // returns the index of the first appended element, that is the old size.
    int Append(const KyArray& source) {
        const int oldSize = GetSize();
        const int count = source.GetSize();
        if (count == 0)
            return oldSize;
        SetSize(oldSize + count);
        for (int i = 0; i < count; ++i)
            ElementAt(oldSize + i) = source.GetAt(i);
        return oldSize;
    }

    typename std::vector<T>::iterator begin() { return m_data.begin(); }
    typename std::vector<T>::iterator end() { return m_data.end(); }
    typename std::vector<T>::const_iterator begin() const { return m_data.begin(); }
    typename std::vector<T>::const_iterator end() const { return m_data.end(); }

private:
    // Makes room for needed elements under the growth rule above.
    void Grow(int needed) {
        const std::size_t want = static_cast<std::size_t>(needed);
        if (want <= m_data.capacity())
            return;
        if (m_data.capacity() == 0) {
            m_data.reserve(want);
            return;
        }
        const std::size_t step = std::clamp<std::size_t>(m_data.size() / 8, 4, 1024);
        m_data.reserve(std::max(m_data.capacity() + step, want));
    }

    std::vector<T> m_data; // the elements, in the caller's order
};
