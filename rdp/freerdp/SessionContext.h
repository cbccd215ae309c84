#pragma once

#include <freerdp/client.h>

class FreeRdpSession;

// The library allocates this (plain data only) for each session; the client context must come first.
struct SessionContext
{
    rdpClientContext common;
    FreeRdpSession* session;
};

inline FreeRdpSession* SessionOf(rdpContext* context)
{
    return reinterpret_cast<SessionContext*>(context)->session;
}
