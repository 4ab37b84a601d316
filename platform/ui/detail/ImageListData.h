// The images of a CImageList and the data behind icon handles (internal).
#pragma once

#include "platform/ui/CImageList.h"

#include <QImage>

#include <vector>

struct CImageList::Images {
    std::vector<QImage> images; // ARGB32, transparent where the mask colour was
};

namespace ui {

struct IconData {
    QImage image; // at the size it was loaded for
};

// The icon data of a handle (nullptr for nullptr).
inline const IconData* IconDataOf(HICON icon) {
    return reinterpret_cast<const IconData*>(icon);
}

} // namespace ui
