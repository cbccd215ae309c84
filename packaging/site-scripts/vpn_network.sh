#!/bin/sh
# Site script sample: sets the routes of the dial-up VPN. The session helper library runs it once the
# connection is up, for every mask mode but "1", with three arguments:
#   $1  the network mask of the routes
#   $2  the gateway
#   $3  the IPv4 address the VPN connection took
# This sample does nothing.
exit 0
