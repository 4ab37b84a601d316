// Icons loaded from image resources.
#pragma once

#include "platform/ui/ImageResource.h"
#include "platform/ui/UiTypes.h"

// The image scaled to cx x cy pixels, kept for the life of the process (icons
// are shared and never destroyed). nullptr when the bytes cannot be read.
HICON LoadIconResource(const ImageResource& resource, int cx, int cy);
// The size of an icon; FALSE for nullptr.
BOOL GetIconSize(HICON icon, int& cx, int& cy);
