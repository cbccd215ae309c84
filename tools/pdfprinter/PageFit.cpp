/*
 * Scales the page by the smaller of the two ratios and centres it along the other axis.
 */
#include "PageFit.h"

DeviceRect FitPage(float W, float H, float HR, float VR)
{
    float sx = HR / W;
    float sy = VR / H;
    float s = sx < sy ? sx : sy;
    float x, y, width, height;
    // Letter 612x792 on 4800x6000: sy 7.576 is smaller, so width 4636 and x 81.
    if (sx < sy) {
        x = 0;
        width = HR;
        height = H * s;
        y = (VR - height) * 0.5f;
    } else {
        y = 0;
        height = VR;
        width = W * s;
        x = (HR - width) * 0.5f;
    }
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)};
}
