#pragma once

#include <QLoggingCategory>

// The remote desktop's diagnostics ("orvanta.rdp"), for the control, its sessions and the embedded
// windows alike.
Q_DECLARE_LOGGING_CATEGORY(lcRdp)
