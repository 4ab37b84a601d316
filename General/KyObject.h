// The plain root of the general library's containers and value records. It has
// no data and no operations beyond a virtual destructor, so that a derived object
// can be destroyed through a base pointer. It carries no lock: whoever shares an
// object between threads guards it.
#pragma once

class KyObject {
public:
    KyObject() = default;
    KyObject(const KyObject&) = default;
    KyObject& operator=(const KyObject&) = default;
    virtual ~KyObject() = default;
};
