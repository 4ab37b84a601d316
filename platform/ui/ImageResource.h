// An image resource (icon or bitmap) as the res/ folder describes it: the bytes
// of an image file in a format the framework reads (PNG, BMP, XPM; SVG when the
// system has the reader). Plain data, no library code: res/ builds tables of
// these without linking the window framework.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstddef>

struct ImageResource {
    UINT id = 0;                         // resource number (e.g. icon 128, bitmap 147)
    const unsigned char* data = nullptr; // file contents
    std::size_t size = 0;                // bytes at data
};
