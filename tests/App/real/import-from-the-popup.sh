#!/usr/bin/env bash
# The import from the tray's popup, for real: Xvfb, a tray host (trayer), the
# built helper on /var/run/pellvesk.sock and the built pellvesk, all inside a
# private mount, pid and network namespace: /run is a private tmpfs,
# /usr/local a private overlay, so nothing of the machine changes.
#
#   tests/App/real/import-from-the-popup.sh [BUILD_DIR] [OUT_DIR]
#
# The popup is opened from the tray icon, "Importieren" clicked, a path typed
# into the file dialog: once with a good file, once with one that is refused.
# Each time the popup must be back after the dialog, with the new row or the
# refusal in the banner. Screenshots land in OUT_DIR.
#
# Needs root, unshare, Xvfb, trayer, xdotool and python3. Not a ctest: it is
# run by hand.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--inner" ]; then
  build=$(cd "${1:-build}" && pwd); out=${2:-$build/test-output/import-from-the-popup}
  rm -rf "$out"; mkdir -p "$out/logs"
  export PV_BUILD=$build PV_OUT=$out
  exec unshare --mount --pid --net --fork --mount-proc "$0" --inner
fi
build=$PV_BUILD out=$PV_OUT
mount --make-rprivate /
ip link set lo up
work=$(mktemp -d /tmp/pellvesk-popup.XXXXXX)
mount -t tmpfs -o mode=0755 pv-popup-run /run || exit 1
mkdir -p /run/wireguard
mkdir -p "$work/ov/upper" "$work/ov/work"
mount -t overlay pv-popup-overlay -o "lowerdir=/usr/local,upperdir=$work/ov/upper,workdir=$work/ov/work" /usr/local || exit 1
mkdir -p /usr/local/libexec/pellvesk
install -m 755 "$build/libexec/pellvesk/com.pellvesk.helper" /usr/local/libexec/pellvesk/com.pellvesk.helper
/usr/local/libexec/pellvesk/com.pellvesk.helper --allow-uid=0 >"$out/logs/helper.log" 2>&1 &
for i in $(seq 100); do [ -S /var/run/pellvesk.sock ] && break; sleep 0.1; done
export DISPLAY=:57
mkdir -p "$work/fb"
rm -f /tmp/.X57-lock /tmp/.X11-unix/X57; Xvfb :57 -screen 0 1280x800x24 -nolisten tcp -fbdir "$work/fb" >"$out/logs/xvfb.log" 2>&1 &
sleep 1
trayer --edge top --align right --widthtype pixel --width 60 --height 24 >"$out/logs/trayer.log" 2>&1 &
sleep 1
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/rt QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/PellVesk" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
echo '{"setup.done":true}' >"$XDG_CONFIG_HOME/PellVesk/defaults.json"
mkdir -p "$work/picks"
printf '[Interface]\nPrivateKey = aGVsbG8gd29ybGQgcHJpdmF0ZSBrZXkgMDEyMzQ1Njc=\nAddress = 10.8.0.2/32\n\n[Peer]\nPublicKey = aGVsbG8gd29ybGQgcGVlciBrZXkgMDEyMzQ1Njc4OTA=\nAllowedIPs = 10.8.0.0/24\nEndpoint = 127.0.0.1:51820\n' >"$work/picks/buero.conf"
printf 'no configuration\n' >"$work/picks/notiz.conf"
"$build/bin/pellvesk" >"$out/logs/app.log" 2>&1 &
app=$!
sleep 3
# shellcheck source=lib.sh
. "$here/lib.sh"
visible() { geometry PellVesk >/dev/null; }
tray=$(xdotool search --onlyvisible --class trayer | head -1)
eval "$(xdotool getwindowgeometry --shell "$tray")"; echo "tray at $X $Y ${WIDTH}x$HEIGHT"
python3 "$here/xwd2png.py" "$work/fb/Xvfb_screen0" "$out/0-screen.png"
xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT / 2)) click 1
sleep 1.5
visible && echo "1. the popup is open: $(geometry PellVesk)" || { echo "FAILED: no popup"; exit 1; }
shot 1-popup PellVesk
for pick in buero notiz; do
  read -r px py pw ph < <(geometry PellVesk)
  xdotool mousemove $((px + 50)) $((py + ph - 53)) click 1
  for i in $(seq 50); do geometry "WireGuard-Konfiguration importieren" >/dev/null && break; sleep 0.1; done
  sleep 0.5
  visible && echo "2. $pick: dialog open, popup still shown" || echo "2. $pick: dialog open, the popup has gone"
  xdotool type --delay 20 "$work/picks/$pick.conf"; sleep 0.3
  shot "2-dialog-$pick" "WireGuard-Konfiguration importieren"
  xdotool key Return
  for i in $(seq 30); do visible && break; sleep 0.1; done
  sleep 1.5
  visible && echo "3. $pick: dialog closed, popup back: $(geometry PellVesk)" || { echo "FAILED: $pick: no popup after the dialog"; failed=1; }
  shot "3-after-$pick" PellVesk
done
echo "imported: $(ls "$XDG_DATA_HOME/PellVesk/configs")"
kill $app; sleep 0.5
rm -f /tmp/.X57-lock /tmp/.X11-unix/X57
exit ${failed:-0}
