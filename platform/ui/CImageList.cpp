// CImageList: images cut from a bitmap strip with a transparent colour.
#include "platform/ui/CImageList.h"

#include "platform/ui/detail/ImageListData.h"

// Cuts a strip into separate ARGB images, clears the pixels of the mask colour and reads single
// pixels back as COLORREF values with alpha on top. A failed Create leaves the earlier images in
// place; a successful one replaces them, so pointers from GetImages end there.
IMPLEMENT_DYNAMIC(CImageList, CObject)

CImageList::CImageList() = default;
CImageList::~CImageList() = default;

BOOL CImageList::Create(const ImageResource& bitmap, int imageWidth, int, COLORREF mask) {
    QImage strip;
    if (!bitmap.data || imageWidth <= 0 || !strip.loadFromData(bitmap.data, int(bitmap.size)))
        return FALSE;
    // The loop below treats each pixel as one 32-bit QRgb, which holds only in a 32-bit format.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // COLORREF keeps red in the low byte, QRgb in bits 16-23: mask 0x000000FF becomes 0xFFFF0000.
    const QRgb transparent =
        qRgb(int(mask & 0xFF), int((mask >> 8) & 0xFF), int((mask >> 16) & 0xFF));
    auto images = std::make_unique<Images>();
    // A remainder narrower than one image is dropped: 50 pixels at width 16 give three images.
    for (int x = 0; x + imageWidth <= strip.width(); x += imageWidth) {
        QImage image = strip.copy(x, 0, imageWidth, strip.height());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int i = 0; i < image.width(); ++i)
                if ((line[i] & 0x00FFFFFF) == (transparent & 0x00FFFFFF))
                    line[i] = 0;
        }
        images->images.push_back(image);
    }
    m_images = std::move(images);
    return TRUE;
}

int CImageList::GetImageCount() const {
    return m_images ? int(m_images->images.size()) : 0;
}

DWORD CImageList::GetPixel(int index, int x, int y) const {
    if (index < 0 || index >= GetImageCount())
        return 0;
    const QImage& image = m_images->images[std::size_t(index)];
    if (!image.valid(x, y))
        return 0;
    const QRgb p = image.pixel(x, y);
    return DWORD(qRed(p)) | (DWORD(qGreen(p)) << 8) | (DWORD(qBlue(p)) << 16) |
           (DWORD(qAlpha(p)) << 24);
}
