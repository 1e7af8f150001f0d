#!/usr/bin/env bash
# PellVesk as a user meets it, for real: a helper that dies under a live
# tunnel, an import of a named pipe, one instance per session.
#
#   tests/App/real/helper-gone-and-import.sh [BUILD_DIR] [OUT_DIR]
#
# Two network namespaces of this run's own (unique names), joined by a veth
# pair. The tunnel's peer runs by hand in the second one. Everything of
# PellVesk runs in the first one, inside a mount and a pid namespace of its
# own: the built helper at /usr/local/libexec/pellvesk and on
# /var/run/pellvesk.sock, Xvfb, and the built pellvesk program. /run and /tmp
# are private tmpfs there, /etc and /usr/local private overlays, so the
# installation that PellVesk runs (as root, through the init script, as on a
# machine without systemd) changes nothing outside. When the run ends, the
# pid namespace and with it every process of it ends; the namespaces are
# deleted. Screenshots land in OUT_DIR, the logs in OUT_DIR/logs.
#
# Steps:
#   1. PellVesk starts and restores the tunnel; the row shows its handshake.
#   2. The helper is killed with SIGKILL: within one poll the panel shows the
#      helper screen, which names the tunnel that stays up; it does stay up
#      (same wireguard-go, same interface).
#   3. "Einrichtungsassistent öffnen" opens the assistant at its helper page,
#      whatever of the WireGuard tools is missing; "Helfer einrichten": the new
#      helper replaces the dead one, the panel shows the tunnel up again.
#   4. "Importieren", a named pipe and other files that cannot become a
#      tunnel typed into the dialog: the banner names each at once.
#   5. A second start hands over and ends with 0; after a SIGKILL of
#      PellVesk, the next start is not blocked; without setup, the assistant
#      and the panel open side by side.
#
# Needs root, /dev/net/tun, wg-quick, wg, wireguard-go, ip, unshare,
# start-stop-daemon, update-rc.d, ping, Xvfb, xdotool and python3. Not a ctest:
# it is run by hand.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--inner" ]; then
  # ---- inside the namespaces: pid 1 of a pid namespace of our own ----------
  shift
  : "${PV_WORK:?}" "${PV_OUT:?}" "${PV_BUILD:?}" "${PV_TUN:?}" "${PV_PEER_IP:?}"
  work=$PV_WORK out=$PV_OUT build=$PV_BUILD tun=$PV_TUN
  helper_bin=$build/libexec/pellvesk/com.pellvesk.helper
  app_bin=$build/bin/pellvesk
  installed=/usr/local/libexec/pellvesk/com.pellvesk.helper
  pidfile=/run/com.pellvesk.helper.pid
  display=:11
  export DISPLAY=$display

  logs="app helper xvfb"
  # shellcheck source=lib.sh
  . "$here/lib.sh"
  private_system_places pv11

  panel_is() { local g; g=$(geometry PellVesk) && [ "$(echo "$g" | awk '{print $3}')" = "$1" ]; }
  since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
  new_helper() { [ -s "$pidfile" ] && [ "$(cat "$pidfile")" != "$first_helper" ]; }
  # A child that has exited (a zombie until waited for) counts as ended.
  ended() { local st; st=$(ps -o stat= -p "$1" 2>/dev/null) || return 0; [[ $st == Z* ]]; }
  has_handshake() { [ "$(handshake)" -gt 0 ] 2>/dev/null; }
  row_connected() { grep -q "activate $tun: success=true" "$out/logs/app.log"; }
  handshake() { wg show "$tun" latest-handshakes 2>/dev/null | awk '{print $2}'; }
  wg_go_pid() { ps -eo pid=,args= | awk -v t="$tun" '$2 ~ /wireguard-go$/ && $3 == t {print $1}'; }

  step "the helper as an earlier installation left it running"
  mkdir -p "$(dirname "$installed")" /run/wireguard
  install -m 755 "$helper_bin" "$installed"
  start-stop-daemon --start --quiet --background --make-pidfile --pidfile "$pidfile" \
    --output "$out/logs/helper.log" --exec "$installed" -- --allow-uid=0
  wait_for 100 test -S /var/run/pellvesk.sock || fail "the helper did not listen"
  first_helper=$(cat "$pidfile")

  step "Xvfb and PellVesk, with the tunnel stored as up at the last run"
  mkdir -p "$work/fb" "$work/runtime"
  chmod 700 "$work/runtime"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -fbdir "$work/fb" >"$out/logs/xvfb.log" 2>&1 &
  wait_for 100 test -e "$work/fb/Xvfb_screen0" || fail "no Xvfb"
  sleep 0.5
  export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
  mkdir -p "$XDG_CONFIG_HOME/PellVesk"
  echo '{"setup.done":true}' >"$XDG_CONFIG_HOME/PellVesk/defaults.json"
  echo "{\"activeTunnels\":[\"$tun\"],\"startAtLogin\":false}" >"$XDG_DATA_HOME/PellVesk/state.json"
  "$app_bin" >"$out/logs/app.log" 2>&1 &
  app_pid=$!
  wait_for 150 geometry PellVesk >/dev/null || fail "no panel"
  wait_for 200 row_connected || fail "the tunnel was not restored"
  wait_for 200 has_handshake || fail "no handshake"
  # The restore's own status, or the next poll, brings the handshake to the row.
  sleep 6
  shot 1-restored-and-connected PellVesk
  ifindex=$(cat "/sys/class/net/$tun/ifindex")
  wg_go=$(wg_go_pid)
  echo "   interface $tun index $ifindex, wireguard-go pid $wg_go, helper pid $first_helper"

  step "the helper is killed with SIGKILL under the live tunnel"
  kill -KILL "$first_helper"
  killed_at=$(date +%s.%N)
  [ -S /var/run/pellvesk.sock ] && echo "   its socket node stays behind"
  wait_for 150 panel_is 380 || fail "the panel did not turn to the helper screen"
  echo "   helper screen $(since "$killed_at") s after the kill"
  shot 2-helper-gone-helper-screen PellVesk
  wg show "$tun" >/dev/null || fail "the tunnel went down with the helper"
  ping -c 3 -i 0.3 -W 2 "$PV_PEER_IP" | sed 's/^/   /' || fail "no traffic through the tunnel"

  step "the helper screen's button opens the assistant at its helper page"
  read -r px py pw ph < <(geometry PellVesk)
  # Below the application icon, above the bottom row with "Beenden".
  by=$(blue_row $((px + pw / 2)) $((py + 110)) $((py + ph - 40))) || fail "no button on the helper screen"
  echo "   clicking at $((px + pw / 2)),$by"
  xdotool mousemove $((px + pw / 2)) "$by" click 1
  wait_for 100 geometry "PellVesk einrichten" >/dev/null || { screen "$out/debug-screen.png"; fail "no assistant"; }
  sleep 0.5
  read -r ax ay aw ah < <(geometry "PellVesk einrichten")
  # The step list marks the current step with a blue disc: WireGuard in its
  # second row, the helper in its third.
  current_step() { local y; y=$(blue_row $((ax + 30)) $((ay + 100)) $((ay + 240))) && echo $(((y - ay - 67) / 36)); }
  at_helper_step() { [ "$(current_step)" = 2 ]; }
  # A helper that stopped is what to mend, even where something of the
  # WireGuard tools (nftables, say) is missing: straight to its page.
  wait_for 30 at_helper_step || { screen "$out/debug-screen.png"; fail "the assistant is not at its helper page"; }
  shot 3-assistant-offers-the-installation "PellVesk einrichten"

  step "Helfer einrichten"
  # The install button sits at the page's leading edge, below the helper's row.
  ix=$((ax + 201 + 32 + 100))
  iy=$(blue_row "$ix" $((ay + 120)) $((ay + ah - 70))) || fail "no install button"
  xdotool mousemove "$ix" "$iy" click 1
  wait_for 200 new_helper || fail "no new helper"
  second_helper=$(cat "$pidfile")
  wait_for 150 panel_is 420 || fail "the panel did not turn back to the menu"
  sleep 1
  shot 4-assistant-helper-running "PellVesk einrichten"
  # The next poll (or the refresh after the installation) shows the tunnel up.
  sleep 6
  shot 5-menu-tunnel-up-again PellVesk
  [ "$(cat "/sys/class/net/$tun/ifindex")" = "$ifindex" ] || fail "the interface was made anew"
  [ "$(wg_go_pid)" = "$wg_go" ] || fail "wireguard-go was restarted"
  echo "   new helper pid $second_helper; interface index and wireguard-go pid unchanged; handshake $(handshake)"
  ping -c 3 -i 0.3 -W 2 "$PV_PEER_IP" | sed 's/^/   /' || fail "no traffic through the tunnel"
  grep -c "activate $tun" "$out/logs/app.log" | sed 's/^/   up requests sent for the tunnel: /'
  # The assistant goes out of the way of the panel's next steps.
  xdotool search --onlyvisible --name '^PellVesk einrichten$' windowunmap >/dev/null 2>&1 || true

  step "Importieren: a named pipe and other files that cannot become a tunnel"
  picks=$work/picks
  mkdir -p "$picks"
  mkfifo "$picks/fifo.conf"
  good="[Interface]\nPrivateKey = $(wg genkey)\nAddress = 10.99.0.2/32\n\n[Peer]\nPublicKey = $(wg genkey | wg pubkey)\nAllowedIPs = 10.99.0.0/24\n"
  printf "$good" >"$picks/zweit.conf"
  printf "$good" >"$picks/q\$(id).conf"
  head -c 1100000 /dev/zero | tr '\0' '#' | sed '1s/^/[Interface]\n/' >"$picks/gross.conf"
  head -c 4096 /dev/urandom >"$picks/zufall.conf"
  printf "$good" >"$picks/notizen.txt"
  choose() {  # what to type into the dialog's file name field
    local px py pw ph
    read -r px py pw ph < <(geometry PellVesk)
    # "Importieren" is the first button of the toolbar row, above the bottom bar.
    xdotool mousemove $((px + 50)) $((py + ph - 53)) click 1
    wait_for 100 geometry "WireGuard-Konfiguration importieren" >/dev/null || fail "no file dialog"
    sleep 0.5
    xdotool type --delay 20 "$1"
    sleep 0.5
  }
  dialog_gone() { ! geometry "WireGuard-Konfiguration importieren" >/dev/null; }
  panel_taller() { local g; g=$(geometry PellVesk) && [ "$(echo "$g" | awk '{print $4}')" -gt "$1" ]; }

  # The dialog lists no pipe, but takes its path typed in, as a user may.
  read -r _ _ _ before < <(geometry PellVesk)
  choose "$picks/fifo.conf"
  shot 6-file-dialog-with-the-pipe "WireGuard-Konfiguration importieren"
  xdotool key Return
  chosen_at=$(date +%s.%N)
  wait_for 50 dialog_gone || fail "the dialog did not close"
  # PellVesk answers at once: the panel grows by the banner's height.
  wait_for 30 panel_taller "$before" || fail "no banner: the import hangs on the pipe"
  echo "   the banner is there $(since "$chosen_at") s after the dialog closed; nobody ever wrote into the pipe"
  shot 7-pipe-refused-in-the-banner PellVesk
  kill -0 "$app_pid" || fail "PellVesk is gone"

  # Several at once, the good one among them: it is copied, the others named.
  names=
  for f in zweit.conf 'q$(id).conf' gross.conf zufall.conf notizen.txt; do names+="\"$picks/$f\" "; done
  choose "$names"
  xdotool key Return
  wait_for 50 test -e "$XDG_DATA_HOME/PellVesk/configs/zweit.conf" \
    || { screen "$out/debug-screen.png"; fail "the good file was not copied"; }
  sleep 1
  shot 8-import-refusals-in-the-banner PellVesk
  ls "$XDG_DATA_HOME/PellVesk/configs" | sed 's/^/   in the folder: /'
  [ "$(ls "$XDG_DATA_HOME/PellVesk/configs" | wc -l)" = 2 ] || fail "more than the good file was copied"
  kill -0 "$app_pid" || fail "PellVesk is gone"

  step "one instance: a second start hands over and ends"
  "$app_bin" >"$out/logs/second.log" 2>&1 &
  second=$!
  wait_for 100 ended "$second" || fail "the second start keeps running"
  wait "$second" && echo "   the second start ended with status 0" || fail "the second start failed"
  kill -0 "$app_pid" || fail "the first one is gone"

  step "a PellVesk killed with SIGKILL does not block the next start"
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  [ -e "$XDG_RUNTIME_DIR/pellvesk.instance" ] && echo "   its instance socket stays behind"
  # A fresh home: no tunnels, the setup not done: the assistant opens too.
  export XDG_DATA_HOME=$work/data2 XDG_CONFIG_HOME=$work/config2
  "$app_bin" >"$out/logs/app2.log" 2>&1 &
  app_pid=$!
  wait_for 150 geometry "PellVesk einrichten" >/dev/null || fail "the next start did not come up"
  wait_for 50 geometry PellVesk >/dev/null || fail "no panel at the next start"
  sleep 1
  kill -0 "$app_pid" || fail "the next start ended"
  read -r px py pw ph < <(geometry PellVesk)
  read -r ax ay aw ah < <(geometry "PellVesk einrichten")
  echo "   panel at $px,$py ${pw}x$ph, assistant at $ax,$ay ${aw}x$ah"
  [ $((px + pw)) -le "$ax" ] || fail "the panel covers the assistant"
  screen "$out/9-start-without-tray-side-by-side.png"
  echo "   screenshot $out/9-start-without-tray-side-by-side.png"
  kill -TERM "$app_pid"
  echo "== all steps passed"
  exit 0
fi

# ---- outside: the namespaces, the peer, and the run inside ------------------
build=$(cd "${1:-$here/../../../build}" && pwd)
out=${2:-$build/test-output/real-helper-gone}
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }
[ -e /dev/net/tun ] || { echo "needs /dev/net/tun"; exit 2; }
for tool in wg-quick wg wireguard-go ip unshare start-stop-daemon update-rc.d ping Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 2; }
done
[ -x "$build/libexec/pellvesk/com.pellvesk.helper" ] && [ -x "$build/bin/pellvesk" ] \
  || { echo "build com.pellvesk.helper and pellvesk in $build first"; exit 2; }

suffix=$(printf '%04x' $((RANDOM)))
nsA=pv11a-$suffix nsB=pv11b-$suffix
vethA=p11a$suffix vethB=p11b$suffix
tun=pvt$suffix peer=pvp$suffix
for ns in $nsA $nsB; do ip netns list | grep -qw "$ns" && { echo "$ns exists; run again"; exit 2; }; done
work=$(mktemp -d "$build/test-output/pv11-work-XXXXXX")
mkdir -p "$out/logs"
peer_pid=
inner_pid=

# shellcheck source=lib.sh
. "$here/lib.sh"

cleanup() {
  set +e
  stop_namespace "$inner_pid"
  stop_namespace "$peer_pid"
  for ns in $nsA $nsB; do ip netns list | grep -qw "$ns" && ip netns del "$ns"; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "== namespaces $nsA and $nsB, joined by a veth pair"
veth_namespaces "$nsA" "$nsB" "$vethA" "$vethB" 97

echo "== keys and configurations"
mkdir -p "$work/data/PellVesk/configs" "$work/peer"
chmod 700 "$work/data/PellVesk/configs"
wg_pair "$work/data/PellVesk/configs/$tun.conf" "$work/peer/$peer.conf" 97 98 51840

echo "== the peer, by hand, in $nsB"
ip netns exec "$nsB" unshare --mount --pid --fork --mount-proc --propagation private sh -c \
  "mount -t tmpfs -o mode=0755 pv11-peer /run && mkdir /run/wireguard && wg-quick up $work/peer/$peer.conf \
   && exec sleep 100000" >"$out/logs/peer.log" 2>&1 &
peer_pid=$!
for _ in $(seq 100); do ip -n "$nsB" link show "$peer" >/dev/null 2>&1 && break; sleep 0.1; done
ip -n "$nsB" link show "$peer" >/dev/null 2>&1 || { cat "$out/logs/peer.log"; exit 1; }

echo "== PellVesk and its helper in $nsA, in mount and pid namespaces of their own"
ip netns exec "$nsA" env PV_WORK="$work" PV_OUT="$out" PV_BUILD="$build" PV_TUN="$tun" PV_PEER_IP=10.98.0.2 \
  unshare --mount --pid --fork --mount-proc --propagation private "$here/$(basename "$0")" --inner &
inner_pid=$!
status=0
wait "$inner_pid" || status=$?
inner_pid=
exit "$status"
