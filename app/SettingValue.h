// Reading a setting object's current value in the main window's code, in one
// place, so that every flag test reads the same way.
#pragma once

#include "General/KyRegistryObject.h"

template <class T> T SettingValue(const KyRegistryObject<T>& setting) {
    return setting.Get();
}

// A flag setting is on for any value but 0.
inline bool IsOn(const KyRegistryObject<int>& setting) {
    return SettingValue(setting) != 0;
}
