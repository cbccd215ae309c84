#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it from the finished build tree, it holds the host
# folder's layout, and the extracted OrvantaRemote, run as an unprivileged user from a host folder that
# user cannot write, answers the control server and keeps its settings in that user's data folder.
# Usage: package_test.sh BUILD_DIR VERSION (as root, as CI runs it).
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

for tool in cpack dpkg-deb dpkg flock setsid setpriv useradd pkill pgrep ss curl od; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
[ "$(id -u)" -eq 0 ] || fail "runs as root: it makes the test user and starts the program as that user"

work=$(mktemp -d /tmp/orv-package.XXXXXX)
chmod 755 "$work"
program_pid=""
cleanup() {
  # Everything the program started shares its session: end all of it, and wait until it is gone.
  if [ -n "$program_pid" ]; then
    pkill -KILL -s "$program_pid" 2>/dev/null || true
    wait_for 10 bash -c "! pgrep -s $program_pid >/dev/null" || echo "processes of session $program_pid remain" >&2
  fi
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

setsid setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="$home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$host/OrvantaRemote" >"$work/program.log" 2>&1 &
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
[ "$(curl -s --max-time 10 "http://127.0.0.1:$port/init")" = OK_1 ] || fail "/init on port $port did not answer OK_1"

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
