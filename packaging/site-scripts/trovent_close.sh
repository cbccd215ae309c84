#!/bin/sh
# Site script sample: removes the network disk that trovent_con.sh mapped. Orvanta runs it without
# arguments at logout.
# This sample does nothing.
exit 0
