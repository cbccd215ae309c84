#pragma once

// A rectangle on the printable area, in whole device pixels from its top left corner.
struct DeviceRect
{
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DeviceRect&) const = default;
};

// Where a PDF page of W x H points goes on a printable area of HR x VR device pixels: scaled to fit,
// aspect ratio kept, centred along the axis with room to spare. Single-precision arithmetic, each
// coordinate truncated toward zero.
DeviceRect FitPage(float width, float height, float printableWidth, float printableHeight);
