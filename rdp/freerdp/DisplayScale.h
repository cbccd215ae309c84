#pragma once

#include <cstdint>

// The scale factors a session asks the server for, from the screen's density: the desktop's (100 to
// 500 %, what text and controls are drawn at) and the device's (one of 100, 140 and 180 %).
struct DisplayScale
{
    uint32_t desktop = 100;
    uint32_t device = 100;
};

// 96 dots per inch is 100 %, 192 is 200 %.
DisplayScale ScaleForDensity(double dotsPerInch);
