/*
 * Defines the category, whose messages below warning stay off unless enabled.
 */
#include "RdpLog.h"

Q_LOGGING_CATEGORY(lcRdp, "orvanta.rdp", QtWarningMsg)
