#!/bin/sh
# Site script sample: sets the routes of the dial-up VPN for mask mode "1" (all traffic through the
# VPN). The session helper library runs it with two arguments:
#   $1  the network mask of the routes
#   $2  the gateway
# This sample does nothing.
exit 0
