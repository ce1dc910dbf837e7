// Bitmap helpers of the main program's pages: box-filter scaling of a bitmap
// (thumbnail precision) and the picture shown for items without a thumbnail.
#pragma once

#include "base/Win32Types.h"
#include "image/Image.h"

// A new bitmap of the given size (delete with DeleteObject); the source is not
// changed. When one side shrinks while the other grows, the shrinking side is
// scaled first. Null for a bad source or size.
HBITMAP scaleBitmap(HBITMAP source, int width, int height);

// Black with "NO\nTHUMBNAIL" in bold blue Arial of height / 6 at (2, width / 2).
dova::image::Image makeNoThumbnailBitmap(int width, int height);
