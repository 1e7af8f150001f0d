#!/usr/bin/env bash
# PellVesk under Xvfb against the real helper, with a real userspace tunnel.
#
#   tests/App/real/panel-real-tunnel.sh [BUILD_DIR] [OUT_DIR]
#
# Everything runs inside a mount, pid and network namespace of its own:
# /run and /tmp are private tmpfs there and /usr/local a private overlay, so
# the helper's socket, its records and its installed copy never touch the
# machine's own places. Two network namespaces joined by a veth pair: the
# built helper daemon runs in pv-ui-a (with a private /run/wireguard), the
# tunnel's peer is brought up by hand in pv-ui-b. PellVesk itself runs in the
# script's own network namespace and only talks to the helper's socket; no
# tunnel is ever brought up outside the two namespaces. The script clicks the
# row's switch with xdotool, pings the peer through the tunnel from inside
# pv-ui-a, waits for the status poll, clicks the switch again and checks that
# the tunnel is gone. Screenshots of each step land in OUT_DIR. Everything it
# made is removed on exit, also when a step fails.
#
# Needs root, /dev/net/tun, wg-quick, wg, wireguard-go, ip, unshare, nsenter, ping,
# Xvfb, xdotool and python3. Not a ctest: it is run by hand.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--inner" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }
  [ -e /dev/net/tun ] || { echo "needs /dev/net/tun"; exit 2; }
  for tool in wg-quick wg wireguard-go ip unshare nsenter ping Xvfb xdotool python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool"; exit 2; }
  done
  build=$(cd "${1:-$here/../../../build}" && pwd)
  [ -x "$build/libexec/pellvesk/com.pellvesk.helper" ] && [ -x "$build/bin/pellvesk" ] \
    || { echo "build com.pellvesk.helper and pellvesk in $build first"; exit 2; }
  out=${2:-$build/test-output/real-panel}
  mkdir -p "$out"
  export PV_BUILD=$build PV_OUT=$(cd "$out" && pwd)
  exec unshare --mount --pid --net --fork --mount-proc --propagation private "$0" --inner
fi
build=$PV_BUILD out=$PV_OUT
helper_bin=$build/libexec/pellvesk/com.pellvesk.helper
app_bin=$build/bin/pellvesk
sock=/var/run/pellvesk.sock
installed=/usr/local/libexec/pellvesk/com.pellvesk.helper
nsA=pv-ui-a
nsB=pv-ui-b
display=:73

ip link set lo up
mount -t tmpfs -o mode=0755 pv-ui-run /run
# OUT_DIR stays the machine's, also below /tmp.
mkdir /run/out
mount --bind "$out" /run/out
mount -t tmpfs -o mode=1777 pv-ui-tmp /tmp
mkdir -p "$out"
mount --move /run/out "$out"
work=$(mktemp -d /tmp/pv-ui-XXXXXX)
mkdir -p "$work/usr-local/upper" "$work/usr-local/work"
mount -t overlay pv-ui-overlay \
  -o "lowerdir=/usr/local,upperdir=$work/usr-local/upper,workdir=$work/usr-local/work" /usr/local
helper_pid=
app_pid=
xvfb_pid=

cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  # SIGTERM: the daemon removes its socket itself.
  [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null && wait "$helper_pid" 2>/dev/null
  for ns in $nsA $nsB; do
    if ip netns list | grep -qw "$ns"; then
      for p in $(ip netns pids "$ns"); do kill -9 "$p"; done
      ip netns del "$ns"
    fi
  done
  umount /usr/local
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=lib.sh
. "$here/lib.sh"
# The panel, at the screen's top left here: no tray host runs.
panel_shot() {
  sleep 0.5
  screen "$out/$1.png" 460 420
  echo "   screenshot $out/$1.png"
}

step "namespaces $nsA and $nsB, joined by a veth pair"
veth_namespaces $nsA $nsB pvui-a pvui-b 87

step "keys and configurations"
mkdir -p "$work/data/PellVesk/configs" "$work/config" "$work/fb" "$work/peer"
# No automatic update check: it would ask the maker's server on the Internet.
mkdir -p "$work/config/PellVesk"
echo '{"VeskKit.updates.automatic":false}' >"$work/config/PellVesk/defaults.json"
conf=$work/data/PellVesk/configs/pvui.conf
wg_pair "$conf" "$work/peer/pvuipeer.conf" 87 88 51830

mkdir /run/wireguard
mkdir -m 0700 /run/pellvesk

step "the peer, by hand, in $nsB"
ip netns exec $nsB unshare -m --propagation private sh -c \
  "mount -t tmpfs -o mode=0755 pv-ui /run/wireguard && wg-quick up $work/peer/pvuipeer.conf" >"$work/peer.log" 2>&1 \
  || { cat "$work/peer.log"; exit 1; }

step "the helper daemon in $nsA"
ip netns exec $nsA unshare -m --propagation private sh -c \
  "mount -t tmpfs -o mode=0755 pv-ui /run/wireguard && mount -t tmpfs -o mode=0700 pv-ui /run/pellvesk \
   && exec $helper_bin" >"$work/helper.log" 2>&1 &
helper_pid=$!
wait_for 100 test -S "$sock" || { cat "$work/helper.log"; exit 1; }
# PellVesk counts the helper as installed when its program and socket exist.
mkdir -p "$(dirname "$installed")"
cp "$helper_bin" "$installed"

step "Xvfb $display and PellVesk"
Xvfb $display -screen 0 1024x768x24 -fbdir "$work/fb" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 100 test -e "$work/fb/Xvfb_screen0"
sleep 0.5
DISPLAY=$display XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work \
  QT_QPA_PLATFORM=xcb "$app_bin" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for 150 sh -c "DISPLAY=$display xdotool search --onlyvisible --name '^PellVesk$' >/dev/null" \
  || { cat "$work/app.log"; exit 1; }
win=$(DISPLAY=$display xdotool search --onlyvisible --name '^PellVesk$' | head -1)
eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$win")"
echo "   panel window $win at $X,$Y, ${WIDTH}x$HEIGHT"
panel_shot 1-listed

# The first row's switch: 14 points from the right edge, 38 × 22, in the
# first row below the header (50) and the list's top padding (6).
switch_x=$((X + WIDTH - 14 - 19))
switch_y=$((Y + 50 + 6 + 17))

step "switch on"
DISPLAY=$display xdotool mousemove $switch_x $switch_y click 1
# wg finds wireguard-go's socket in the daemon's own /run/wireguard.
in_helper() { nsenter -t "$helper_pid" -m -n -- "$@"; }
wait_for 200 in_helper wg show pvui >/dev/null 2>&1 || { cat "$work/app.log" "$work/helper.log"; exit 1; }
# wg answers once the interface has its keys; wg-quick gives it its address
# and route after that.
wait_for 100 sh -c "ip -n $nsA route get 10.88.0.2 2>/dev/null | grep -q 'dev pvui'" \
  || { cat "$work/app.log" "$work/helper.log"; exit 1; }
in_helper wg show pvui | sed 's/^/   /'
step "traffic through the tunnel, from $nsA to the peer"
ip netns exec $nsA ping -c 5 -i 0.2 -W 2 10.88.0.2 | sed 's/^/   /'
# The next 5 s poll brings the handshake and the counters to the row.
sleep 6
panel_shot 2-up-connected
grep '^\[PellVesk\] activate' "$work/app.log" | sed 's/^/   /'

step "switch off"
# The row is taller now (address and status line): find the switch's blue
# track in its column.
switch_y=$((Y + $(python3 "$here/xwd2png.py" --blue-rows "$work/fb/Xvfb_screen0" $((switch_x - X)))))
DISPLAY=$display xdotool mousemove $switch_x $switch_y click 1
wait_for 200 sh -c "! nsenter -t $helper_pid -m -n -- wg show pvui >/dev/null 2>&1" || { cat "$work/app.log"; exit 1; }
ip -n $nsA link show pvui >/dev/null 2>&1 && { echo "interface pvui still there"; exit 1; }
panel_shot 3-down
grep '^\[PellVesk\] deactivate' "$work/app.log" | sed 's/^/   /'
echo "== all steps passed"
