#!/usr/bin/env bash
# PellVesk at rest beside its floor: processor time over the same minutes of
# PellVesk with eight live tunnels and its 5 s status poll, and of a one-label
# Qt window that asks the same helper socket every 5 s and decodes the answer
# (bench/polling_label_window). Both run at once, under a real X server
# (Xvfb), with temporary XDG folders; idle_cpu samples every thread of both.
#
#   bench/pellvesk-idle.sh [BUILD_DIR] [ROUNDS] [SECONDS]
#
# ROUNDS rounds of SECONDS each (5 × 120 s: ten minutes), after 15 s to
# settle. Runs in mount and network namespaces of its own (root only, needs
# /dev/net/tun, wireguard-go, wg and ip): /run and /usr/local are private tmpfs
# there, the built helper serves /var/run/pellvesk.sock from them, and the
# eight tunnels (wireguard-go, paired over loopback, each with a handshake and
# some traffic) live in the new network namespace. Every process started is
# ended by its pid.
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
rounds=${2:-5}
seconds=${3:-120}

if [ "${PV_IDLE_INNER:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root (for private mount and network namespaces)"; exit 2; }
  [ -e /dev/net/tun ] || { echo "needs /dev/net/tun"; exit 2; }
  for f in bin/pellvesk libexec/pellvesk/com.pellvesk.helper bench/polling_label_window bench/idle_cpu; do
    [ -x "$build/$f" ] || { echo "build $f in $build first"; exit 2; }
  done
  for tool in wireguard-go wg ip ping Xvfb; do command -v $tool >/dev/null || { echo "needs $tool"; exit 2; }; done
  PV_IDLE_INNER=1 exec unshare --mount --net --propagation private "$0" "$build" "$rounds" "$seconds"
fi

ip link set lo up
mount -t tmpfs -o mode=0755 pv-bench /run
mount -t tmpfs -o mode=0755 pv-bench /usr/local
# The helper looks for kernel tunnels in /sys/class/net: this namespace's.
mount -t sysfs sysfs /sys
mkdir -p /run/wireguard /usr/local/libexec/pellvesk

work=$(mktemp -d /tmp/pv-idle-XXXXXX)
pids=()
cleanup() {
  set +e
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do kill "${pids[k]}" 2>/dev/null && wait "${pids[k]}" 2>/dev/null; done
  [ -n "${PV_IDLE_KEEP:-}" ] && cp -r "$work" "$PV_IDLE_KEEP"
  rm -rf "$work"
}
trap cleanup EXIT

fifo=$(mktemp -u /tmp/pv-xvfb-XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$fifo" 2>/dev/null &
pids+=($!)
read -r display <"$fifo"
rm -f "$fifo"

# Eight userspace tunnels bench1 … bench8, in pairs that know each other.
declare -A public
for i in 1 2 3 4 5 6 7 8; do
  wireguard-go -f bench$i 2>"$work/wg$i.log" &
  pids+=($!)
  for _ in $(seq 200); do [ -S /run/wireguard/bench$i.sock ] && break; sleep 0.01; done
  key=$(wg genkey)
  public[$i]=$(echo "$key" | wg pubkey)
  echo "$key" >"$work/bench$i.key"
  wg set bench$i private-key "$work/bench$i.key" listen-port $((52000 + i))
  ip addr add 10.99.$i.1/24 dev bench$i
  ip link set bench$i up
done
for i in 1 3 5 7; do
  j=$((i + 1))
  wg set bench$i peer "${public[$j]}" allowed-ips 10.99.$j.0/24 endpoint 127.0.0.1:$((52000 + j))
  wg set bench$j peer "${public[$i]}" allowed-ips 10.99.$i.0/24 endpoint 127.0.0.1:$((52000 + i))
  # Nobody answers at .7: one packet each way makes the handshake and some traffic.
  ping -q -c 1 -W 2 -I bench$i 10.99.$j.7 >/dev/null 2>&1 || true
  ping -q -c 1 -W 2 -I bench$j 10.99.$i.7 >/dev/null 2>&1 || true
done

cp "$build/libexec/pellvesk/com.pellvesk.helper" /usr/local/libexec/pellvesk/
/usr/local/libexec/pellvesk/com.pellvesk.helper 2>"$work/helper.log" &
pids+=($!)
for _ in $(seq 100); do [ -S /run/pellvesk.sock ] && break; sleep 0.05; done
[ -S /run/pellvesk.sock ] || { cat "$work/helper.log"; exit 1; }

configs=$work/data/PellVesk/configs
mkdir -p "$configs" "$work/config/PellVesk" "$work/runtime"
chmod 700 "$work/runtime"
# No automatic update check: it would ask the maker's server.
echo '{"VeskKit.updates.automatic":false}' >"$work/config/PellVesk/defaults.json"
echo '{"activeTunnels":[],"startAtLogin":false}' >"$work/data/PellVesk/state.json"
for i in 1 2 3 4 5 6 7 8; do
  cat >"$configs/bench$i.conf" <<CONF
[Interface]
PrivateKey = $(cat "$work/bench$i.key")
Address = 10.99.$i.1/24

[Peer]
PublicKey = ${public[$(( (i % 2) ? i + 1 : i - 1 ))]}
AllowedIPs = 10.99.$(( (i % 2) ? i + 1 : i - 1 )).0/24
Endpoint = 127.0.0.1:$((52000 + ( (i % 2) ? i + 1 : i - 1 )))
CONF
done
chmod 600 "$configs"/*.conf

export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state \
  XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime DISPLAY=":$display" QT_QPA_PLATFORM=xcb
"$build/bin/pellvesk" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
"$build/bench/polling_label_window" >"$work/floor.log" 2>&1 &
floor_pid=$!
pids+=($floor_pid)
sleep 15
kill -0 "$app_pid" && kill -0 "$floor_pid" || { cat "$work/app.log" "$work/floor.log"; exit 1; }
echo "8 live tunnels: $(wg show interfaces | wc -w); load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/idle_cpu" --rounds="$rounds" --seconds="$seconds" pellvesk=$app_pid one-label-poller=$floor_pid
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for pid in $app_pid $floor_pid; do
  awk -v pid="$pid" '/^Name/ { n = $2 } /VmRSS/ { r = $2 } END { printf "  %s (%s): resident %.1f MiB\n", n, pid, r / 1024 }' "/proc/$pid/status"
done
