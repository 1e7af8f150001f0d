#!/usr/bin/env bash
# PellVesk's first paint beside a one-label Qt window, under a real X server
# (Xvfb): with no helper installed, with a helper that is alive but accepts
# nothing (its backlog full), and with the built helper running and answering.
# The clock stops at the first damage (X Damage extension) of the program's
# first mapped top-level window.
#
#   bench/startup-paint.sh [BUILD_DIR] [RUNS] [EARLIER_BUILD_DIR]
#
# With an earlier build, its bin/pellvesk runs in every round too (before and
# after in one run, against the same label window).
# The case without a helper is measured a second time against the same label
# window at the assistant's size (820×580): what the bigger window costs
# anyway, in its backing store and the image the X server gets.
#
# Runs in mount and network namespaces of its own (root only): /run and
# /usr/local are private tmpfs there (the helper's socket and installed path),
# and nothing the programs start can reach a network.
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
runs=${2:-15}
earlier=${3:+$(cd "$3" && pwd)}

if [ "${PV_STARTUP_INNER:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root (for private mount and network namespaces)"; exit 2; }
  for f in bin/pellvesk bench/one_label_window bench/assistant_size_label_window bench/startup_paint libexec/pellvesk/com.pellvesk.helper; do
    [ -x "$build/$f" ] || { echo "build $f in $build first"; exit 2; }
  done
  command -v Xvfb >/dev/null || { echo "needs Xvfb"; exit 2; }
  [ -z "$earlier" ] || [ -x "$earlier/bin/pellvesk" ] || { echo "no bin/pellvesk in $earlier"; exit 2; }
  PV_STARTUP_INNER=1 exec unshare --mount --net --propagation private "$0" "$build" "$runs" ${earlier:+"$earlier"}
fi

ip link set lo up
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=0755 tmpfs /usr/local
xvfb_pid=
helper_pid=
cleanup() {
  [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null && wait "$helper_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  true
}
trap cleanup EXIT

fifo=$(mktemp -u /tmp/pv-xvfb-XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$fifo" 2>/dev/null &
xvfb_pid=$!
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb

driver=("$build/bench/startup_paint" --runs "$runs")
[ -z "$earlier" ] || driver+=(--also "$earlier/bin/pellvesk")
programs=("$build/bin/pellvesk" "$build/bench/one_label_window")

"${driver[@]}" --title "no helper (the assistant's first page)" "${programs[@]}"
echo
"${driver[@]}" --title "no helper, against the label window at the assistant's size (820×580)" \
  "$build/bin/pellvesk" "$build/bench/assistant_size_label_window"
echo
mkdir -p /usr/local/libexec/pellvesk
cp "$build/libexec/pellvesk/com.pellvesk.helper" /usr/local/libexec/pellvesk/
"${driver[@]}" --title "a helper socket that accepts nothing" --stuck-helper /run/pellvesk.sock "${programs[@]}"
echo
rm -f /run/pellvesk.sock
mkdir -p /run/wireguard
/usr/local/libexec/pellvesk/com.pellvesk.helper 2>/tmp/pv-startup-helper.log &
helper_pid=$!
for _ in $(seq 100); do [ -S /run/pellvesk.sock ] && break; sleep 0.05; done
[ -S /run/pellvesk.sock ] || { cat /tmp/pv-startup-helper.log; exit 1; }
"${driver[@]}" --title "the helper running and answering" "${programs[@]}"
