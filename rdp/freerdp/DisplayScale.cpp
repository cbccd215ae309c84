#include "DisplayScale.h"

#include <algorithm>
#include <cmath>

DisplayScale ScaleForDensity(double dotsPerInch)
{
    DisplayScale scale;
    if (!(dotsPerInch > 0))
        return scale;
    scale.desktop = static_cast<uint32_t>(std::clamp(std::lround(dotsPerInch * 100 / 96), 100L, 500L));
    // The device's steps, each taken from halfway to it.
    scale.device = scale.desktop < 120 ? 100 : scale.desktop < 160 ? 140 : 180;
    return scale;
}
