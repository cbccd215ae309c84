/*
 * ClientApp::Run takes the arguments; its result is the exit status.
 */
#include "ClientApp.h"

int main(int argc, char** argv)
{
    ClientApp app;
    return app.Run(argc, argv);
}
