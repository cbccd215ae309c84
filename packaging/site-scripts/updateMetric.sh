#!/bin/sh
# Site script sample: sets the route metric of the SSL VPN's interface. OrvVpnAdapterInfo runs it
# with two arguments once it found the interface whose alias is Orvanta_SSL_VPN_Adapter:
#   $1  the interface name, for example tun0
#   $2  the metric
# This sample does nothing.
exit 0
