#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it from the finished build tree, it holds the host
# folder's layout, the VPN service's systemd units and the maintainer scripts that enable its socket, and
# the extracted OrvantaRemote, run as an unprivileged user from a host folder that user cannot write, on a
# virtual display with a window manager and a system tray, shows its main window and its tray icon,
# answers the control server and keeps its settings in that user's data folder.
# Usage: package_test.sh BUILD_DIR VERSION (as root, as CI runs it). Leaves a screenshot of the display
# in BUILD_DIR/package-xvfb.png.
set -euo pipefail
build=$1
version=$2
user=orvtest

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Polls a command every 100 ms for at most $1 seconds; true once it succeeds.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

for tool in cpack dpkg-deb dpkg flock setsid setpriv useradd pkill pgrep ss curl od readelf tar unshare mount \
  systemd-analyze Xvfb openbox trayer xdotool xprop xwininfo import; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
[ "$(id -u)" -eq 0 ] || fail "runs as root: it makes the test user and starts the program as that user"

work=$(mktemp -d /tmp/orv-package.XXXXXX)
chmod 755 "$work"
program_pid=""
desktop_pids=()
cleanup() {
  # Everything the program started shares its session: end all of it, and wait until it is gone.
  if [ -n "$program_pid" ]; then
    pkill -KILL -s "$program_pid" 2>/dev/null || true
    wait_for 10 bash -c "! pgrep -s $program_pid >/dev/null" || echo "processes of session $program_pid remain" >&2
  fi
  # The tray host, the window manager, then the display.
  local pid
  for pid in "${desktop_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# --- the package builds from the existing build tree -------------------------------------------------
arch=$(dpkg --print-architecture)
deb="$work/out/orvanta_${version}_${arch}.deb"
if ! flock "$build/package.lock" cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
[ -f "$deb" ] || fail "no package $deb"

# --- the control fields ----------------------------------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = orvanta ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not the project's $version"
depends=$(dpkg-deb -f "$deb" Depends)
# openvpn and cups-client are named; the Qt, curl and FreeRDP libraries come from the programs themselves.
for dependency in openvpn cups-client libqt6widgets6 libqt6webenginecore6 libcurl4 libfreerdp3-3; do
  [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency: $depends"
done

# --- the layout ----------------------------------------------------------------------------------------
# path, then "program", "file" or the target of a link
layout="
opt/orvanta/OrvantaRemote                         program
opt/orvanta/OrvantaClient                         program
opt/orvanta/OrvVpnAdapterInfo                     program
opt/orvanta/orvanta-vpnservice                    program
opt/orvanta/libOrvExtern.so                       file
opt/orvanta/public/OrvPdfPrinter                  program
opt/orvanta/public/TopRaiser                      program
opt/orvanta/orvanta_sslvpn/bin/orvanta_sslvpn     /usr/sbin/openvpn
opt/orvanta/orvanta_sslvpn/config/client.ovpn.sample file
opt/orvanta/trovent_con.sh                        program
opt/orvanta/trovent_close.sh                      program
opt/orvanta/vpn_network.sh                        program
opt/orvanta/vpn_network_yb.sh                     program
opt/orvanta/updateMetric.sh                       program
usr/lib/systemd/system/orvanta-vpnservice.socket  file
usr/lib/systemd/system/orvanta-vpnservice.service file
usr/share/applications/orvanta.desktop            file
usr/share/icons/hicolor/16x16/apps/orvanta.png    file
usr/share/icons/hicolor/32x32/apps/orvanta.png    file
usr/share/icons/hicolor/64x64/apps/orvanta.png    file
usr/share/icons/hicolor/128x128/apps/orvanta.png  file
usr/share/doc/orvanta/copyright                   file
usr/share/doc/orvanta/changelog.gz                file
"
# "MODE OWNER PATH [-> TARGET]" for every entry
dpkg-deb --contents "$deb" | awk '{ sub(/^\.\//, "", $6); line = $1 " " $2 " " $6; if ($7 == "->") line = line " -> " $8; print line }' \
  >"$work/contents"
while read -r path kind; do
  [ -n "$path" ] || continue
  entry=$(grep -E "^[^ ]+ [^ ]+ $path( |\$)" "$work/contents") || fail "the package lacks $path"
  read -r mode owner _ arrow target <<<"$entry"
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
  case "$kind" in
    program) [ "$mode" = -rwxr-xr-x ] || fail "$path is not a program: $mode" ;;
    file) [ "$mode" = -rw-r--r-- ] || fail "$path is not a plain file: $mode" ;;
    *) [ "${mode:0:1}" = l ] && [ "$arrow" = "->" ] && [ "$target" = "$kind" ] || fail "$path is not a link to $kind: $entry" ;;
  esac
done <<<"$layout"
# What the program writes lives in each user's state folder, never in the package.
if grep -E ' opt/orvanta/(config\.xml|Data/|cache/|orvanta_sslvpn/(log/|config/client\.ovpn$))' "$work/contents"; then
  fail "the package holds state that belongs to a user"
fi

dpkg-deb -x "$deb" "$work/root"
host="$work/root/opt/orvanta"

# --- the programs find their libraries beside them or in the system, never in the build tree ----------
while read -r file; do
  [ "$(od -An -tx1 -N4 "$file" | tr -d ' ')" = 7f454c46 ] || continue
  runpath=$(readelf -d "$file" | sed -nE 's/.*\((RPATH|RUNPATH)\).*\[(.*)\]$/\2/p')
  case "$runpath" in '' | '$ORIGIN') ;; *) fail "${file#"$work/root/"} has the run path $runpath" ;; esac
done < <(find "$host" -type f)

# --- the VPN service's units ---------------------------------------------------------------------------
units="$work/root/usr/lib/systemd/system"
# The clients and the service meet at this socket; any user's client may connect, and the service is
# started by the socket, as root.
while read -r unit line; do
  [ -n "$unit" ] || continue
  grep -qxF "$line" "$units/$unit" || fail "$unit lacks $line"
done <<<"
orvanta-vpnservice.socket  ListenSequentialPacket=/run/orvanta/openvpn-service.sock
orvanta-vpnservice.socket  SocketMode=0666
orvanta-vpnservice.socket  DirectoryMode=0755
orvanta-vpnservice.socket  WantedBy=sockets.target
orvanta-vpnservice.service ExecStart=/opt/orvanta/orvanta-vpnservice
orvanta-vpnservice.service Requires=orvanta-vpnservice.socket
"
if grep -E '^(User|DynamicUser|ProtectHome|CapabilityBoundingSet|NoNewPrivileges)=' "$units/orvanta-vpnservice.service"; then
  fail "the service would lose root's powers, which it needs for tun devices, routes and the users' logs"
fi
# systemd reads both units as the installed system would, the service's program at its installed place
# (the package's /opt in a mount namespace of its own); a warning counts as a fault.
verify=$(unshare --mount --propagation private sh -c 'mount --bind "$1/opt" /opt && systemd-analyze verify "$2/orvanta-vpnservice.socket" "$2/orvanta-vpnservice.service"' \
  sh "$work/root" "$units" 2>&1) || fail "systemd-analyze verify failed: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify warns: $verify"

# --- the maintainer scripts ----------------------------------------------------------------------------
dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - >"$work/control-contents"
for script in postinst prerm postrm; do
  grep -qE "^-rwxr-xr-x root/root .* \./$script\$" "$work/control-contents" || fail "the control archive lacks the program $script"
done
dpkg-deb -e "$deb" "$work/control"
# Each script runs in a mount namespace of its own, on an empty /run (with /run/systemd/system when systemd
# "runs") and with systemd's state folders emptied, and the systemd commands it calls record their
# arguments instead: what the script asked for must be among them, what it must not ask for must not.
# Failing commands never fail the script.
stubs="$work/stubs"
mkdir "$stubs"
for command in systemctl deb-systemd-helper deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>"$STUB_LOG"\nexit "$STUB_STATUS"\n' "$command" >"$stubs/$command"
  chmod 755 "$stubs/$command"
done
socket=orvanta-vpnservice.socket
service=orvanta-vpnservice.service
# script and arguments | systemd running | the commands' exit status | +called or -not called, ';' apart
while IFS='|' read -r call running status expected; do
  [ -n "$call" ] || continue
  read -r call <<<"$call"
  read -r running <<<"$running"
  read -r status <<<"$status"
  log="$work/calls"
  : >"$log"
  # shellcheck disable=SC2086 # the call is split into script and arguments on purpose
  set -- $call
  script=$1
  shift
  unshare --mount --propagation private env PATH="$stubs:/usr/sbin:/usr/bin:/sbin:/bin" STUB_LOG="$log" \
    STUB_STATUS="$status" sh -c '
      running=$1 script=$2
      shift 2
      for d in /run /etc/systemd /var/lib/systemd; do [ ! -d "$d" ] || mount -t tmpfs tmpfs "$d"; done
      [ "$running" = no ] || mkdir -p /run/systemd/system
      exec "$script" "$@"' sh "$running" "$work/control/$script" "$@" ||
    fail "$call failed (systemd running: $running, commands exit $status)"
  IFS=';' read -ra checks <<<"$expected"
  for check in "${checks[@]}"; do
    read -r check <<<"$check"
    [ -n "$check" ] || continue
    case "$check" in
      +*) grep -qxF "${check#+}" "$log" || fail "$call (systemd running: $running) did not call ${check#+}; it called: $(cat "$log")" ;;
      -*) ! grep -qF "${check#-}" "$log" || fail "$call (systemd running: $running) called ${check#-}: $(cat "$log")" ;;
    esac
  done
done <<<"
postinst configure         | yes | 0 | +deb-systemd-helper enable $socket; +systemctl --system daemon-reload; +deb-systemd-invoke start $socket; -try-restart
postinst configure         | no  | 0 | +deb-systemd-helper enable $socket; -systemctl; -deb-systemd-invoke
postinst configure 1.0.0.0 | yes | 0 | +deb-systemd-invoke try-restart $service; +deb-systemd-invoke start $socket
postinst configure         | yes | 1 | +deb-systemd-invoke start $socket
prerm remove               | yes | 0 | +deb-systemd-invoke stop $socket $service
prerm remove               | yes | 1 |
prerm upgrade 1.0.0.1      | yes | 0 | -stop
postrm remove              | yes | 0 | +systemctl --system daemon-reload; +deb-systemd-helper mask $socket
postrm purge               | no  | 0 | +deb-systemd-helper purge $socket; -systemctl
postrm purge               | yes | 1 | +deb-systemd-helper purge $socket
"

# --- the desktop entry and the icons -----------------------------------------------------------------
desktop="$work/root/usr/share/applications/orvanta.desktop"
for line in 'Type=Application' 'Exec=/opt/orvanta/OrvantaRemote' 'Icon=orvanta' 'Terminal=false'; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done
for size in 16 32 64 128; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/orvanta.png"
  # The PNG signature, then the header chunk's width and height as 32-bit big-endian numbers.
  [ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
  dimensions=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$dimensions" = "${size}x${size}" ] || fail "$icon is $dimensions"
done

# --- the site-script samples take their arguments and do nothing -------------------------------------
while read -r script arguments; do
  [ -n "$script" ] || continue
  # shellcheck disable=SC2086 # the arguments are split on purpose
  output=$("$host/$script" $arguments 2>&1) || fail "$script failed"
  [ -z "$output" ] || fail "$script wrote: $output"
done <<<"
trovent_con.sh    //srv/share alice corp secret
trovent_close.sh
vpn_network.sh    255.255.255.0 10.0.0.1 10.0.0.7
vpn_network_yb.sh 255.255.255.0 10.0.0.1
updateMetric.sh   tun0 5
"

# --- the extracted program runs as an unprivileged user ----------------------------------------------
id "$user" >/dev/null 2>&1 || useradd -m "$user"
# A site's settings beside the programs give the user's first config.xml its values; the address
# answers nothing, so the program starts without asking for one.
printf '%s' '<root><NetLink>http://127.0.0.1:9/</NetLink></root>' >"$host/config.xml"
[ "$(runuser -u "$user" -- sh -c "test -w '$host' && echo writable")" = "" ] || fail "the host folder is writable by $user"
find "$work/root" -printf '%P %s %T@\n' | sort >"$work/host-before"
home="$work/home"
install -d -o "$user" -g "$user" -m 700 "$home" "$work/runtime"
state="$home/data/orvanta"

# A desktop of its own: a virtual display on the first free number, a window manager and a system tray
# host (it owns the display's tray selection and docks the icons of the programs that ask).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
desktop_pids=("$!")
if ! wait_for 15 grep -qx '[0-9]\+' "$work/display"; then
  cat "$work/xvfb.log" >&2 || true
  fail "Xvfb did not come up"
fi
DISPLAY=":$(cat "$work/display")"
export DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
desktop_pids=("$!" "${desktop_pids[@]}")
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! wait_for 15 wm_running; then
  cat "$work/openbox.log" >&2 || true
  fail "openbox did not take the display $DISPLAY"
fi
trayer --edge bottom --align right --widthtype request --heighttype pixel --height 24 >"$work/trayer.log" 2>&1 &
tray_pid=$!
desktop_pids=("$tray_pid" "${desktop_pids[@]}")
tray_shown() { [ -n "$(xdotool search --onlyvisible --pid "$tray_pid" 2>/dev/null)" ]; }
if ! wait_for 15 tray_shown; then
  cat "$work/trayer.log" >&2 || true
  fail "the tray host trayer did not show on $DISPLAY"
fi

setsid setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="$home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$host/OrvantaRemote" >"$work/program.log" 2>&1 &
program_pid=$!

# The control server listens on the first free port of 21010..21014: the one this program holds.
listening_port() {
  ss -Hltnp 'sport >= :21010 and sport <= :21014' | grep -F "pid=$program_pid," | awk '{ n = split($4, a, ":"); print a[n] }' | head -n1
}
listening() { [ -n "$(listening_port)" ]; }
if ! wait_for 60 listening; then
  cat "$work/program.log" >&2
  fail "OrvantaRemote did not listen on 127.0.0.1:21010..21014"
fi
port=$(listening_port)
# Asked as its user it answers; asked as another user (root here) the connection closes unanswered.
as_user() { setpriv --reuid="$user" --regid="$user" --init-groups "$@"; }
[ "$(as_user curl -s --max-time 10 "http://127.0.0.1:$port/init")" = OK_1 ] || fail "/init on port $port did not answer OK_1"
[ -z "$(curl -s --max-time 10 "http://127.0.0.1:$port/init")" ] || fail "/init answered another user"

# The program's windows (decimal ids, as xdotool gives them), found by the process id the program puts
# on each; the ones on the screen with --onlyvisible.
program_windows() { xdotool search "$@" --pid "$program_pid" 2>/dev/null; }
# The main window: on the screen, managed by the window manager (in its client list) and titled as the
# main window is.
main_window_shown() {
  local clients window
  clients=$(xprop -root _NET_CLIENT_LIST 2>/dev/null) || return 1
  for window in $(program_windows --onlyvisible); do
    [[ "$clients, " == *" $(printf '0x%x' "$window"), "* ]] || continue
    LC_ALL=C.UTF-8 xprop -id "$window" _NET_WM_NAME 2>/dev/null | grep -qF '= "虚拟办公室"' && return 0
  done
  return 1
}
# The windows that hold the given one, from its parent up to the one below the root window.
ancestors() {
  local window=$1 root parent
  root=$(($(xwininfo -root | awk '/Window id:/ { print $4; exit }')))
  while parent=$(xwininfo -tree -id "$window" 2>/dev/null | awk '/Parent window id:/ { print $4 }') &&
    [ -n "$parent" ] && [ "$((parent))" -ne "$root" ]; do
    echo "$((parent))"
    window=$parent
  done
}
# The tray icon: a window of the program on the screen inside a window of the tray host (the host took
# it in; the window manager may have framed the host's panel in turn).
tray_icon_docked() {
  local tray_windows window ancestor
  tray_windows=" $(xdotool search --pid "$tray_pid" 2>/dev/null | tr '\n' ' ') "
  for window in $(program_windows --onlyvisible); do
    for ancestor in $(ancestors "$window"); do
      [[ "$tray_windows" == *" $ancestor "* ]] && return 0
    done
  done
  return 1
}
describe_display() {
  cat "$work/program.log" >&2
  xwininfo -root -tree >&2 || true
}
wait_for 60 main_window_shown || { describe_display; fail "the main window did not show on $DISPLAY"; }
wait_for 30 tray_icon_docked || { describe_display; fail "the tray icon did not dock in the tray host"; }
import -window root "$build/package-xvfb.png" || fail "no screenshot of $DISPLAY"

if ! wait_for 30 test -f "$state/config.xml"; then
  cat "$work/program.log" >&2
  fail "config.xml did not land in the user's state folder $state"
fi
[ "$(stat -c %U "$state/config.xml")" = "$user" ] || fail "config.xml does not belong to $user"
grep -qF '<NetLink>http://127.0.0.1:9/</NetLink>' "$state/config.xml" || fail "config.xml did not take the site's address"
# The program has been answering and has written its settings: nothing has changed in the host folder.
find "$work/root" -printf '%P %s %T@\n' | sort >"$work/host-after"
diff "$work/host-before" "$work/host-after" >&2 || fail "the program changed the host folder"

kill -TERM "$program_pid"
# Ended once it is gone or waits to be reaped.
ended() { case "$(ps -o stat= -p "$program_pid")" in "" | Z*) return 0 ;; *) return 1 ;; esac; }
wait_for 30 ended || fail "OrvantaRemote did not end on SIGTERM"
wait "$program_pid" || true
echo "package $deb: layout, desktop entry, icons, site scripts and a run as $user checked"
