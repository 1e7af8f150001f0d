#!/usr/bin/env bash
# PellVesk at rest: the time from start to the panel, then resident memory and
# CPU time over 60 s with eight tunnels listed and the 5 s status poll running.
#
#   bench/pellvesk-idle.sh [BUILD_DIR] [RUNS] [SECONDS]
#
# The built helper daemon serves the real socket from inside a network
# namespace of its own (pv-bench), with a private /run/wireguard; two of the
# eight tunnels were up at the "last run", so PellVesk brings them up again at
# start (inside that namespace, through the helper) and the poll reports on
# them. PellVesk runs on the offscreen platform with temporary XDG folders.
# Everything is removed on exit. Needs root, /dev/net/tun, wg-quick,
# wireguard-go and unshare.
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
runs=${2:-2}
seconds=${3:-60}
helper_bin=$build/libexec/pellvesk/com.pellvesk.helper
app_bin=$build/bin/pellvesk
sock=/var/run/pellvesk.sock
installed=/usr/local/libexec/pellvesk/com.pellvesk.helper
ns=pv-bench

[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }
[ -e /dev/net/tun ] || { echo "needs /dev/net/tun"; exit 2; }
[ -x "$helper_bin" ] && [ -x "$app_bin" ] || { echo "build com.pellvesk.helper and pellvesk in $build first"; exit 2; }
[ -e "$sock" ] && { echo "$sock exists: another helper is running; stop it first"; exit 2; }

work=$(mktemp -d /tmp/pv-bench-XXXXXX)
made_installed=0
made_run_wireguard=0
helper_pid=
app_pid=

cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null && wait "$helper_pid" 2>/dev/null
  if ip netns list | grep -qw "$ns"; then
    for p in $(ip netns pids "$ns"); do kill -9 "$p"; done
    ip netns del "$ns"
  fi
  [ "$made_installed" = 1 ] && rm -f "$installed" && rmdir /usr/local/libexec/pellvesk 2>/dev/null
  [ "$made_run_wireguard" = 1 ] && rmdir /run/wireguard 2>/dev/null
  [ -S "$sock" ] && rm -f "$sock"
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add $ns
ip -n $ns link set lo up
if [ ! -e /run/wireguard ]; then mkdir /run/wireguard; made_run_wireguard=1; fi
ip netns exec $ns unshare -m --propagation private sh -c \
  "mount -t tmpfs -o mode=0755 pv-bench /run/wireguard && exec $helper_bin" >"$work/helper.log" 2>&1 &
helper_pid=$!
for _ in $(seq 100); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || { cat "$work/helper.log"; exit 1; }
if [ ! -e "$installed" ]; then
  mkdir -p "$(dirname "$installed")"
  cp "$helper_bin" "$installed"
  made_installed=1
fi

configs=$work/data/PellVesk/configs
mkdir -p "$configs" "$work/config"
# No automatic update check: it would ask the maker's server on the Internet.
mkdir -p "$work/config/PellVesk"
echo '{"VeskKit.updates.automatic":false}' >"$work/config/PellVesk/defaults.json"
peer=$(wg genkey | wg pubkey)
for i in 1 2 3 4 5 6 7 8; do
  cat >"$configs/bench$i.conf" <<CONF
[Interface]
PrivateKey = $(wg genkey)
Address = 10.90.$i.1/24

[Peer]
PublicKey = $peer
AllowedIPs = 10.90.$i.2/32
Endpoint = 127.0.0.1:$((51900 + i))
CONF
done
chmod 600 "$configs"/*.conf

clk=$(getconf CLK_TCK)
page_kb=$(( $(getconf PAGESIZE) / 1024 ))
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '{ print $2 * '"$page_kb"' }' "/proc/$1/statm"; }

for run in $(seq "$runs"); do
  # Each run starts like a login: two tunnels were up last time.
  echo '{"activeTunnels":["bench2","bench5"],"startAtLogin":false}' >"$work/data/PellVesk/state.json"
  start_ms=$(date +%s%3N)
  XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES="pellvesk.startup.debug=true" "$app_bin" >"$work/app$run.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 200); do grep -q "panel shown at" "$work/app$run.log" && break; sleep 0.05; done
  shown_ms=$(sed -n 's/.*panel shown at \([0-9]*\) ms.*/\1/p' "$work/app$run.log" | head -1)
  [ -n "$shown_ms" ] || { cat "$work/app$run.log"; exit 1; }
  # Let the restore finish and the first polls come in before measuring.
  for _ in $(seq 100); do [ "$(grep -c '^\[PellVesk\] activate' "$work/app$run.log")" -ge 2 ] && break; sleep 0.1; done
  sleep 5
  t0=$(cpu_ticks "$app_pid")
  sleep "$seconds"
  t1=$(cpu_ticks "$app_pid")
  rss=$(rss_kb "$app_pid")
  hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$app_pid/status")
  polls=$((seconds / 5))
  awk -v run="$run" -v start=$((shown_ms - start_ms)) -v rss="$rss" -v hwm="$hwm" -v dt=$((t1 - t0)) \
      -v clk="$clk" -v s="$seconds" -v polls="$polls" 'BEGIN {
    printf "run %d: start to panel %d ms; resident %.1f MiB (peak %.1f MiB); CPU %.2f s in %d s idle (%.2f %%), ~%d polls\n",
           run, start, rss / 1024, hwm / 1024, dt / clk, s, 100 * dt / clk / s, polls }'
  grep -c '^\[PellVesk\] activate' "$work/app$run.log" | xargs printf '       restored tunnels: %s\n'
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  # The restored tunnels stay up with the helper (as "Beenden" leaves them):
  # take them down for the next run's restore.
  for name in bench2 bench5; do
    nsenter -t "$helper_pid" -m -n -- wg-quick down "$configs/$name.conf" >/dev/null 2>&1 || true
  done
done
