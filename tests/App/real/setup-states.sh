#!/usr/bin/env bash
# PellVesk's setup states as a user meets them, for real: a settings file that
# cannot be read, the assistant on a machine without the helper and without
# nftables, and a machine without pkexec.
#
#   tests/App/real/setup-states.sh [BUILD_DIR] [OUT_DIR]
#
# Everything runs in network, mount and pid namespaces of this run's own: the
# network holds only loopback (nothing reaches the maker's web service), /run
# and /tmp are private tmpfs, /etc and /usr/local private overlays, apt-get and
# dpkg answer "not in this test", and nft, iptables and pkexec are hidden
# where the steps need them gone. Xvfb and the built pellvesk program run
# there; when the run ends, the pid namespace and every process of it end.
# Screenshots land in OUT_DIR, the logs in OUT_DIR/logs.
#
# Steps:
#   1. Three starts over a defaults.json that says "VeskKitErrorReports":
#      false and is then cut short, with a state.json that makes PellVesk
#      report an error: the first start keeps the file aside and writes the
#      "off" into the new one, the second sends nothing either; after the
#      user writes true there, the third one sends.
#   2. Without the helper and without nftables: the assistant opens at the
#      WireGuard page; the step list and the last page say the same.
#   3. Without pkexec, as an ordinary user: "nftables installieren" and
#      "Helfer einrichten" say that pkexec is missing and how to get it.
#
# Needs root, unshare, Xvfb, xdotool and python3. Not a ctest: run by hand.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--inner" ]; then
  shift
  : "${PV_WORK:?}" "${PV_OUT:?}" "${PV_BUILD:?}"
  work=$PV_WORK out=$PV_OUT build=$PV_BUILD
  app_bin=$build/bin/pellvesk
  display=:13
  export DISPLAY=$display

  logs="app1 app2 app3 app4 app5 xvfb"
  # shellcheck source=lib.sh
  . "$here/lib.sh"
  private_system_places pv13
  # Hides programs of a system folder: whiteouts in an overlay over it.
  hide() {  # folder, names...
    local d=$1; shift
    mkdir -p "$work/hide$d/upper" "$work/hide$d/work"
    for name in "$@"; do mknod "$work/hide$d/upper/$name" c 0 0; done
    mount -t overlay pv13-hide -o "lowerdir=$d,upperdir=$work/hide$d/upper,workdir=$work/hide$d/work" "$d"
  }
  # No firewall tool: only nftables is missing of what the assistant installs.
  hide /usr/sbin nft iptables-restore ip6tables-restore

  settings() { cat "$XDG_CONFIG_HOME/PellVesk/defaults.json" 2>/dev/null; }
  setting_of() {  # the stored "VeskKitErrorReports", or <absent>
    python3 -c 'import json,sys
try: d = json.load(open(sys.argv[1]))
except Exception: print("<unreadable>"); sys.exit()
print(json.dumps(d["VeskKitErrorReports"]) if "VeskKitErrorReports" in d else "<absent>")' \
      "$XDG_CONFIG_HOME/PellVesk/defaults.json"
  }
  sent_reports() {  # how many report places the reporter has on record as sent
    python3 -c 'import json,sys
try: d = json.load(open(sys.argv[1]))
except Exception: print(0); sys.exit()
print(len(d.get("VeskKitErrorsSent", {})))' "$XDG_CONFIG_HOME/PellVesk/defaults.json"
  }
  run_app() {  # log name: starts PellVesk, waits for its panel
    "$app_bin" >"$out/logs/$1.log" 2>&1 &
    app_pid=$!
    wait_for 150 geometry PellVesk >/dev/null || fail "no panel ($1)"
  }
  stop_app() {
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  }
  # A start that may report: its report, if any, is on record within seconds.
  run_and_report() {  # log name
    run_app "$1"
    sleep 4
    stop_app
  }

  mkdir -p "$work/fb" "$work/runtime"
  chmod 700 "$work/runtime"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -fbdir "$work/fb" >"$out/logs/xvfb.log" 2>&1 &
  wait_for 100 test -e "$work/fb/Xvfb_screen0" || fail "no Xvfb"
  sleep 0.5
  export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb

  step "1. the user's \"no error reports\", then a settings file cut short"
  export XDG_DATA_HOME=$work/data1 XDG_CONFIG_HOME=$work/config1
  mkdir -p "$XDG_CONFIG_HOME/PellVesk" "$XDG_DATA_HOME/PellVesk"
  printf '{"VeskKitErrorReports": false, "setup.done": tr' >"$XDG_CONFIG_HOME/PellVesk/defaults.json"
  # Not a stored state: its start reports "Zustand laden" where reports are on.
  echo '{"activeTunnels": 7, "startAtLogin": "ja"}' >"$XDG_DATA_HOME/PellVesk/state.json"
  run_and_report app1
  ls "$XDG_CONFIG_HOME/PellVesk" | sed 's/^/   in the folder: /'
  echo "   defaults.json after the first start: $(settings | tr -d '\n ')"
  [ "$(setting_of)" = false ] || fail "the first start did not write the \"off\" (it says $(setting_of))"
  [ "$(sent_reports)" = 0 ] || fail "the first start sent a report"
  ls "$XDG_CONFIG_HOME/PellVesk"/defaults.json.unreadable-* >/dev/null || fail "the cut file was not kept aside"

  run_and_report app2
  echo "   after the second start: \"VeskKitErrorReports\" $(setting_of), reports on record $(sent_reports)"
  [ "$(setting_of)" = false ] || fail "the second start lost the \"off\""
  [ "$(sent_reports)" = 0 ] || fail "the second start sent a report"

  # The user switches reports on again, as the README says: true in the file.
  python3 -c 'import json,sys; p=sys.argv[1]; d=json.load(open(p)); d["VeskKitErrorReports"]=True; json.dump(d,open(p,"w"))' \
    "$XDG_CONFIG_HOME/PellVesk/defaults.json"
  run_app app3
  wait_for 100 sh -c '[ "$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1])).get(\"VeskKitErrorsSent\",{})))" "$0")" -gt 0 ]' \
    "$XDG_CONFIG_HOME/PellVesk/defaults.json" || fail "the third start sent nothing"
  shot 1-third-start-panel PellVesk
  stop_app
  echo "   after the third start: \"VeskKitErrorReports\" $(setting_of), reports on record $(sent_reports)"

  step "2. no helper, no nftables: the assistant and its last page"
  export XDG_DATA_HOME=$work/data2 XDG_CONFIG_HOME=$work/config2
  mkdir -p "$XDG_CONFIG_HOME/PellVesk"
  echo '{"setup.done": true, "VeskKitErrorReports": false}' >"$XDG_CONFIG_HOME/PellVesk/defaults.json"
  run_app app4
  wait_for 100 geometry "PellVesk einrichten" >/dev/null || fail "no assistant"
  sleep 1
  read -r ax ay aw ah < <(geometry "PellVesk einrichten")
  # The step list's rows: the current one carries a blue disc.
  current_step() { local y; y=$(blue_row $((ax + 30)) $((ay + 60)) $((ay + 260))) && echo $(((y - ay - 67) / 36)); }
  row_y() { echo $((ay + 67 + 36 * $1 + 17)); }
  [ "$(current_step)" = 1 ] || { screen "$out/debug-screen.png"; fail "the assistant did not open at the WireGuard page"; }
  shot 2a-wireguard-only-nftables-missing "PellVesk einrichten"
  xdotool mousemove $((ax + 80)) "$(row_y 4)" click 1
  sleep 0.8
  [ "$(current_step)" = 4 ] || { screen "$out/debug-screen.png"; fail "no last page"; }
  shot 2b-last-page-helper-and-nftables-missing "PellVesk einrichten"
  xdotool mousemove $((ax + 80)) "$(row_y 3)" click 1
  sleep 0.5
  [ "$(current_step)" = 3 ] || fail "no tunnels page"
  shot 2c-step-list-helper-missing "PellVesk einrichten"
  stop_app

  step "3. no pkexec, as an ordinary user"
  hide /usr/bin pkexec
  [ ! -e /usr/bin/pkexec ] || fail "pkexec is still there"
  export XDG_DATA_HOME=$work/data3 XDG_CONFIG_HOME=$work/config3 XDG_RUNTIME_DIR=$work/runtime3
  mkdir -p "$XDG_CONFIG_HOME/PellVesk" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  echo '{"setup.done": true, "VeskKitErrorReports": false}' >"$XDG_CONFIG_HOME/PellVesk/defaults.json"
  chown -R 65534:65534 "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/config3" "$app_bin" >"$out/logs/app5.log" 2>&1 &
  app_pid=$!
  wait_for 150 geometry "PellVesk einrichten" >/dev/null || fail "no assistant"
  sleep 1
  read -r ax ay aw ah < <(geometry "PellVesk einrichten")
  [ "$(current_step)" = 1 ] || fail "not at the WireGuard page"
  # "nftables installieren": the blue button at the page's leading edge.
  ix=$((ax + 201 + 32 + 60))
  iy=$(blue_row "$ix" $((ay + 150)) $((ay + ah - 70))) || { screen "$out/debug-screen.png"; fail "no install button"; }
  xdotool mousemove "$ix" "$iy" click 1
  sleep 2
  shot 3a-wireguard-no-pkexec "PellVesk einrichten"
  grep -i "execvp" "$out/logs/app5.log" && fail "Qt's start error reached the log"
  xdotool mousemove $((ax + 80)) "$(row_y 2)" click 1
  sleep 0.7
  [ "$(current_step)" = 2 ] || fail "no helper page"
  iy=$(blue_row "$ix" $((ay + 150)) $((ay + ah - 70))) || { screen "$out/debug-screen.png"; fail "no helper button"; }
  xdotool mousemove "$ix" "$iy" click 1
  sleep 2
  shot 3b-helper-no-pkexec "PellVesk einrichten"
  stop_app
  echo "== all steps passed"
  exit 0
fi

# ---- outside: the namespaces and the run inside -------------------------------
build=$(cd "${1:-$here/../../../build}" && pwd)
out=${2:-$build/test-output/real-setup-states}
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }
for tool in unshare setpriv Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 2; }
done
[ -x "$build/bin/pellvesk" ] || { echo "build pellvesk in $build first"; exit 2; }
mkdir -p "$build/test-output" "$out/logs"
work=$(mktemp -d "$build/test-output/pv13-work-XXXXXX")
chmod 755 "$work"
inner_pid=

# shellcheck source=lib.sh
. "$here/lib.sh"
cleanup() {
  set +e
  stop_namespace "$inner_pid"
  rm -rf "$work"
}
trap cleanup EXIT

env PV_WORK="$work" PV_OUT="$out" PV_BUILD="$build" \
  unshare --net --mount --pid --fork --mount-proc --propagation private "$here/$(basename "$0")" --inner &
inner_pid=$!
status=0
wait "$inner_pid" || status=$?
inner_pid=
exit "$status"
