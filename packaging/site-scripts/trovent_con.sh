#!/bin/sh
# Site script sample: maps the portal's network disk. Orvanta runs it for the portal's "/createdisk"
# with four arguments, each one argument whatever it holds:
#   $1  the share, for example //fileserver/share
#   $2  the user name
#   $3  the domain (or a second user field, as the portal sends it)
#   $4  the password: keep it out of files, logs and other programs' command lines
# A site mounts the share at ~/OrvantaDisk, the folder the main window's disk button opens.
# This sample does nothing.
exit 0
