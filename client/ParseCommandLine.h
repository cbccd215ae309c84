#pragma once

#include "rdp/ClientSettings.h"

#include <string>
#include <vector>

// Reads switches of the form key:value (/v, /port, /w, /h, /bpp, /u, /p, /t, /shell, /cliprdr, /args,
// /usb, /printer, /drive) into `settings`: the key compares in any letter case, the value keeps its case,
// blanks and quotes; numbers are read like atoi. Elements without a value or with an unknown key are
// skipped; a later element wins. The elements are in the program's 8-bit character set; the values
// become UTF-8.
void ParseCommandLine(const std::vector<std::string>& elements, ClientSettings& settings);

// A decimal number as atoi reads one: leading blanks, a sign, digits up to the first other character;
// 0 without digits; held at the limits of the 32-bit range.
int Atoi(const std::string& text);
