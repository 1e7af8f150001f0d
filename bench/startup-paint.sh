#!/usr/bin/env bash
# PellVesk's first paint beside a one-label Qt window, under a real X server
# (Xvfb): once with no helper installed, once with a helper that is alive but
# accepts nothing (its backlog full).
#
#   bench/startup-paint.sh [BUILD_DIR] [RUNS]
#
# Runs in mount and network namespaces of its own (root only): the helper's
# fixed paths are private tmpfs there, and nothing the programs start can
# reach a network.
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
runs=${2:-15}

if [ "${PV_STARTUP_INNER:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root (for private mount and network namespaces)"; exit 2; }
  for f in bin/pellvesk bench/one_label_window bench/startup_paint bench/libpv_first_paint_probe.so; do
    [ -x "$build/$f" ] || [ -f "$build/$f" ] || { echo "build $f in $build first"; exit 2; }
  done
  command -v Xvfb >/dev/null || { echo "needs Xvfb"; exit 2; }
  PV_STARTUP_INNER=1 exec unshare --mount --net --propagation private "$0" "$build" "$runs"
fi

ip link set lo up
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=0755 tmpfs /usr/local
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT

fifo=$(mktemp -u /tmp/pv-xvfb-XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$fifo" 2>/dev/null &
xvfb_pid=$!
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb

driver=("$build/bench/startup_paint" --runs "$runs")
programs=("$build/bin/pellvesk" "$build/bench/one_label_window" "$build/bench/libpv_first_paint_probe.so")

"${driver[@]}" "${programs[@]}"
echo
mkdir -p /usr/local/libexec/pellvesk
cp "$build/libexec/pellvesk/com.pellvesk.helper" /usr/local/libexec/pellvesk/
"${driver[@]}" --stuck-helper /run/pellvesk.sock "${programs[@]}"
