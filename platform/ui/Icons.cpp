// Icons from image resources; shared for the life of the process.
#include "platform/ui/Icons.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/detail/ImageListData.h"

// Decodes image bytes, scales them if asked, and keeps the result in a process-wide list whose
// element addresses serve as the icon handles. Each successful call adds a new entry, even for the
// same resource.
HICON LoadIconResource(const ImageResource& resource, int cx, int cy) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<ui::IconData>> icons;
    QImage image;
    if (!resource.data || !image.loadFromData(resource.data, int(resource.size)))
        return nullptr;
    auto icon = std::make_unique<ui::IconData>();
    // A zero or negative cx or cy keeps the image's own size.
    icon->image = (cx > 0 && cy > 0 && image.size() != QSize(cx, cy))
                      ? image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      : image;
    std::lock_guard<std::mutex> hold(lock);
    icons.push_back(std::move(icon));
    // Growing the vector moves only the owning pointers, so earlier handles stay valid.
    return reinterpret_cast<HICON>(icons.back().get());
}

BOOL GetIconSize(HICON icon, int& cx, int& cy) {
    const ui::IconData* data = ui::IconDataOf(icon);
    if (!data)
        return FALSE;
    cx = data->image.width();
    cy = data->image.height();
    return TRUE;
}
