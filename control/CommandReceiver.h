#pragma once

#include "common/RequestRecords.h"

// The receiving end of command delivery: carries one command out on the main window's thread and
// returns only when that handling has finished. With no main window it drops the command.
class CommandReceiver
{
public:
    virtual ~CommandReceiver() = default;
    virtual void ReceiveCommand(PortalCommand command) = 0;
};
