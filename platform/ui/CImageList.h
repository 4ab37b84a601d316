// CImageList: equally wide images cut from one bitmap strip, with one colour
// made transparent.
#pragma once

#include "platform/core/CObject.h"
#include "platform/ui/ImageResource.h"
#include "platform/ui/UiTypes.h"

#include <memory>

class CImageList : public CObject {
    DECLARE_DYNAMIC(CImageList)

public:
    CImageList();
    ~CImageList() override;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Cuts the bitmap into images imageWidth pixels wide; pixels of colour mask
    // become transparent. grow is accepted for form and not needed. FALSE when
    // the bitmap cannot be read.
    BOOL Create(const ImageResource& bitmap, int imageWidth, int grow, COLORREF mask);
    int GetImageCount() const;
    // The colour of a pixel of image index (0x00bbggrr), with alpha in bits 24-31
    // (0 where transparent). For tests and drawing code.
    DWORD GetPixel(int index, int x, int y) const;

    struct Images;
    const Images* GetImages() const { return m_images.get(); }

private:
    std::unique_ptr<Images> m_images;
};
