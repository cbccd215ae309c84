#pragma once

// The remote desktop client program: reads its command line, shows its one window and ends with it.
class ClientApp
{
public:
    // The WM_CLASS class of the window, by which other programs find it.
    static constexpr const char* kWindowClass = "Orvanta Rdp";

    int Run(int argc, char** argv);
};
