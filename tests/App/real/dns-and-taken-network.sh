#!/usr/bin/env bash
# What a provider's configuration meets on a Debian 12 desktop, for real: a
# tunnel with a DNS line on a machine without resolvconf, the same tunnel
# once a resolvconf is there, and a second tunnel for a network that another
# one routes already.
#
#   tests/App/real/dns-and-taken-network.sh [BUILD_DIR] [OUT_DIR]
#
# Everything runs inside a mount, pid and network namespace of its own: /run
# and /tmp are private tmpfs there, /etc, /usr/local, /usr/sbin and /usr/bin
# private overlays (any resolvconf of the machine is taken away in them, and
# the resolvconf put in later is a stand-in that only writes down how it was
# called), so neither the machine's resolver setup nor its network sees
# anything. The built helper runs on /var/run/pellvesk.sock there, with the
# real wg-quick and wireguard-go; PellVesk under Xvfb with a tray (trayer).
# The script clicks the rows' switches with xdotool and saves a screenshot of
# the popup after each step in OUT_DIR.
#
# Needs root, /dev/net/tun, unshare, wg-quick, wg, wireguard-go, Xvfb, trayer,
# xdotool and python3. Not a ctest: it is run by hand.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--inner" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }
  for tool in unshare wg-quick wg wireguard-go Xvfb trayer xdotool python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool"; exit 2; }
  done
  build=$(cd "${1:-build}" && pwd); out=${2:-$build/test-output/dns-and-taken-network}
  rm -rf "$out"; mkdir -p "$out/logs"
  export PV_BUILD=$build PV_OUT=$out
  exec unshare --mount --pid --net --fork --mount-proc "$0" --inner
fi
build=$PV_BUILD out=$PV_OUT
mount --make-rprivate /
ip link set lo up
mount -t tmpfs -o mode=0755 pv-dns-run /run || exit 1
mount -t tmpfs -o mode=1777 pv-dns-tmp /tmp || exit 1
work=$(mktemp -d /run/pv-dns.XXXXXX)
logs="app helper"
. "$here/lib.sh"
for folder in /etc /usr/local /usr/sbin /usr/bin; do
  layer=$work/layers$folder
  mkdir -p "$layer/upper" "$layer/work"
  mount -t overlay pv-dns-overlay -o "lowerdir=$folder,upperdir=$layer/upper,workdir=$layer/work" "$folder" || exit 1
done
rm -f /usr/sbin/resolvconf /usr/bin/resolvconf
mkdir -p /run/wireguard /usr/local/libexec/pellvesk
install -m 755 "$build/libexec/pellvesk/com.pellvesk.helper" /usr/local/libexec/pellvesk/com.pellvesk.helper
/usr/local/libexec/pellvesk/com.pellvesk.helper --allow-uid=0 >"$out/logs/helper.log" 2>&1 &
for i in $(seq 100); do [ -S /var/run/pellvesk.sock ] && break; sleep 0.1; done
export DISPLAY=:58
mkdir -p "$work/fb"
Xvfb :58 -screen 0 1280x800x24 -nolisten tcp -fbdir "$work/fb" >"$out/logs/xvfb.log" 2>&1 &
sleep 1
trayer --edge top --align right --widthtype pixel --width 60 --height 24 >"$out/logs/trayer.log" 2>&1 &
sleep 1
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/rt QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/PellVesk" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/PellVesk/configs"
chmod 700 "$XDG_RUNTIME_DIR"
# No update check: it would ask the maker's server.
echo '{"setup.done":true,"VeskKit.updates.automatic":false}' >"$XDG_CONFIG_HOME/PellVesk/defaults.json"
config() {  # name address allowed-ips [dns]
  {
    printf '[Interface]\nPrivateKey = %s\nAddress = %s\n' "$(wg genkey)" "$2"
    [ -n "${4:-}" ] && printf 'DNS = %s\n' "$4"
    printf '\n[Peer]\nPublicKey = %s\nAllowedIPs = %s\nEndpoint = 127.0.0.1:51999\n' "$(wg genkey | wg pubkey)" "$3"
  } >"$XDG_DATA_HOME/PellVesk/configs/$1.conf"
  chmod 600 "$XDG_DATA_HOME/PellVesk/configs/$1.conf"
}
config anbieter 10.66.0.2/32 10.66.0.0/24 10.66.0.53
config buero 10.97.1.2/24 10.98.0.0/24
config labor 10.97.2.2/24 10.98.0.0/24
"$build/bin/pellvesk" >"$out/logs/app.log" 2>&1 &
app=$!
sleep 3
tray=$(xdotool search --onlyvisible --class trayer | head -1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT / 2)) click 1
sleep 1.5
geometry PellVesk >/dev/null || fail "no popup"
shot 1-popup PellVesk
# Row N's switch (1 = the first): 14 points from the right edge, 38 × 22; the
# rows below the header (50) and the list's top padding (6), ROW_HEIGHT
# each while their tunnels are down.
row_height=${ROW_HEIGHT:-36}
click_switch() {
  local px py pw ph
  read -r px py pw ph < <(geometry PellVesk)
  xdotool mousemove $((px + pw - 14 - 19)) $((py + 50 + 6 + (${1} - 1) * row_height + row_height / 2)) click 1
}
up() { [ -e "/run/wireguard/$1.sock" ] || ip link show "$1" >/dev/null 2>&1; }
failed=0

step "1. anbieter (DNS = 10.66.0.53) without a resolvconf"
click_switch 1
sleep 4
shot 2-dns-without-resolvconf PellVesk
up anbieter && { echo "FAILED: anbieter came up without a resolvconf"; failed=1; }
grep -A3 'activate' "$out/logs/app.log" | tail -4 | sed 's/^/   /'

step "2. labor, then buero for the same network"
# Rows below a tunnel that is up grow: labor (the last row) goes first.
click_switch 3
wait_for 200 up labor && echo "   labor is up" || { echo "FAILED: labor did not come up"; failed=1; }
sleep 6
click_switch 2
sleep 4
shot 3-network-taken PellVesk
up buero && { echo "FAILED: buero came up over labor's network"; failed=1; }

step "3. a resolvconf there (a stand-in that writes down its calls): anbieter again"
printf '#!/bin/sh\necho "$*" >>/run/resolvconf-calls\n[ "$1" = -a ] && cat >>/run/resolvconf-input\nexit 0\n' >/usr/sbin/resolvconf
chmod 755 /usr/sbin/resolvconf
click_switch 1
wait_for 200 up anbieter && echo "   anbieter is up" || { echo "FAILED: anbieter did not come up"; failed=1; }
sleep 6
shot 4-dns-with-resolvconf PellVesk
echo "   resolvconf was called with: $(cat /run/resolvconf-calls 2>/dev/null)"
echo "   and handed: $(tr '\n' ' ' </run/resolvconf-input 2>/dev/null)"

kill $app; sleep 0.5
exit $failed
