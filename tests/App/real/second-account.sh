#!/usr/bin/env bash
# A second account on one machine, for real: the built helper runs as root
# allowing uid 4242 only, as the first account's installation left it; then
# the built pellvesk starts as uid 4343 (a fresh home) under Xvfb and shows
# the helper screen that names the other account; the helper is restarted
# with both uids, as the second account's installation does, and the same
# program as uid 4343 gets its menu. Everything runs in mount, pid and
# network namespaces of its own (private /run, /tmp and /usr/local).
#
#   tests/App/real/second-account.sh [BUILD_DIR] [OUT_DIR]
#
# Needs root, unshare, setpriv, Xvfb, xdotool and python3. Not a ctest: run by hand.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--inner" ]; then
  build=$2 out=$3
  mount -t tmpfs -o mode=0755 pv25-run /run
  mount -t tmpfs -o mode=1777 pv25-tmp /tmp
  mount -t tmpfs -o mode=0755 pv25-local /usr/local
  ip link set lo up
  mkdir -p /usr/local/libexec/pellvesk
  install -m 0755 -o root -g root "$build/libexec/pellvesk/com.pellvesk.helper" /usr/local/libexec/pellvesk/
  helper() {
    /usr/local/libexec/pellvesk/com.pellvesk.helper "$@" >/tmp/helper.log 2>&1 &
    hpid=$!
    for _ in $(seq 50); do [ -S /run/pellvesk.sock ] && break; sleep 0.1; done
  }
  helper --allow-uid=4242
  Xvfb :25 -screen 0 1024x768x24 -fbdir /tmp >/dev/null 2>&1 &
  sleep 1
  second() {
    # This account went through the assistant before (so that the panel is
    # not covered by it), and nothing of it leaves the machine.
    mkdir -p /tmp/home-4343/run /tmp/home-4343/.config/PellVesk
    echo '{"setup.done":true,"VeskKitErrorReports":false,"VeskKit.updates.automatic":false}' \
      >/tmp/home-4343/.config/PellVesk/defaults.json
    chown -R 4343:4343 /tmp/home-4343 && chmod 700 /tmp/home-4343/run
    setpriv --reuid=4343 --regid=4343 --clear-groups env -i DISPLAY=:25 HOME=/tmp/home-4343 \
      XDG_RUNTIME_DIR=/tmp/home-4343/run PATH=/usr/bin:/bin "$build/bin/pellvesk" >"/tmp/app-$1.log" 2>&1 &
    apid=$!
    sleep 6
    python3 "$here/xwd2png.py" /tmp/Xvfb_screen0 "$out/second-account-$1-screen.png" 640 480
    python3 "$here/xwd2png.py" /tmp/Xvfb_screen0 "$out/second-account-$1.png" 440 560
    kill "$apid"; wait "$apid" 2>/dev/null || true
  }
  second refused
  kill "$hpid"; wait "$hpid" 2>/dev/null || true
  helper --allow-uid=4242 --allow-uid=4343
  second allowed
  kill "$hpid"; wait "$hpid" 2>/dev/null || true
  cp /tmp/app-*.log "$out/"
  exit 0
fi

build=$(cd "${1:-$here/../../../build}" && pwd)
out=$(mkdir -p "${2:-$build/test-output}" && cd "${2:-$build/test-output}" && pwd)
exec unshare -m -n -p -f --mount-proc --propagation private -- "$0" --inner "$build" "$out"
