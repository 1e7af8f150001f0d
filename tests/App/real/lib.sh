# Shell helpers of the hand-run scripts in this folder, sourced by each of
# them after it has set $here (this folder), $work (its scratch folder, with
# the Xvfb frame buffer in $work/fb) and $out (where logs and screenshots go).
# $logs names the logs under $out/logs/ that a failure prints the end of.

step() { echo "== $*"; }

fail() {
  echo "FAILED: $*"
  local f
  for f in ${logs:-}; do
    echo "--- $f.log"
    tail -30 "$out/logs/$f.log" 2>/dev/null
  done
  exit 1
}

wait_for() {  # tenths of seconds, command...
  local limit=$1
  shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The frame buffer as a PNG: the whole screen, or WIDTH HEIGHT [X Y] of it.
screen() { python3 "$here/xwd2png.py" "$work/fb/Xvfb_screen0" "$@"; }

# A window's geometry as X Y WIDTH HEIGHT, by its exact title.
geometry() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || return 1
  [ -n "$id" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# A screenshot of the window of that title after a pause for its paint (the
# whole screen when there is no such window).
shot() {  # name, window title, [seconds to wait first]
  sleep "${3:-0.5}"
  local x y w h
  if read -r x y w h < <(geometry "$2"); then
    screen "$out/$1.png" "$w" "$h" "$x" "$y"
  else
    screen "$out/$1.png"
  fi
  echo "   screenshot $out/$1.png"
}

# The middle row of the blue (prominent) button in column X, between rows.
blue_row() { python3 "$here/xwd2png.py" --blue-rows "$work/fb/Xvfb_screen0" "$1" "$2" "$3" 2>/dev/null; }

# `unshare --fork` (started by the script, as $1) ignores SIGTERM while it
# waits for its child, pid 1 of the new pid namespace: ending that child ends
# every process of the namespace, and then unshare itself.
stop_namespace() {
  [ -n "$1" ] || return 0
  local init
  init=$(ps -o pid= --ppid "$1" | tr -d ' ')
  [ -n "$init" ] && kill -KILL "$init" 2>/dev/null
  wait "$1" 2>/dev/null
}

# Two network namespaces joined by a veth pair on 10.X.0.0/24 (.1 and .2).
veth_namespaces() {  # namespace A, namespace B, veth A, veth B, X
  ip netns add "$1"
  ip netns add "$2"
  ip link add "$3" netns "$1" type veth peer name "$4" netns "$2"
  ip -n "$1" addr add "10.$5.0.1/24" dev "$3"
  ip -n "$2" addr add "10.$5.0.2/24" dev "$4"
  local ns
  for ns in "$1" "$2"; do ip -n "$ns" link set lo up; done
  ip -n "$1" link set "$3" up
  ip -n "$2" link set "$4" up
}

# Two WireGuard configurations for each other's peers, with fresh keys: the
# tunnel on 10.Y.0.1 (keepalive every 5 s), the peer on 10.Y.0.2, their
# endpoints on the veth network 10.X.0.0/24 and the ports PORT and PORT+1.
wg_pair() {  # tunnel's file, peer's file, X, Y, PORT
  local privA privB pubA pubB
  privA=$(wg genkey)
  privB=$(wg genkey)
  pubA=$(echo "$privA" | wg pubkey)
  pubB=$(echo "$privB" | wg pubkey)
  cat >"$1" <<CONF
[Interface]
PrivateKey = $privA
Address = 10.$4.0.1/24
ListenPort = $5

[Peer]
PublicKey = $pubB
AllowedIPs = 10.$4.0.2/32
Endpoint = 10.$3.0.2:$(($5 + 1))
PersistentKeepalive = 5
CONF
  cat >"$2" <<CONF
[Interface]
PrivateKey = $privB
Address = 10.$4.0.2/24
ListenPort = $(($5 + 1))

[Peer]
PublicKey = $pubA
AllowedIPs = 10.$4.0.1/32
Endpoint = 10.$3.0.1:$5
CONF
  chmod 600 "$1" "$2"
}

# Inside a mount namespace of the script's own: /run and /tmp are fresh, /etc
# and /usr/local take their changes into an overlay in $work, and the
# machine's packages are not ours to change: should a click land on the
# assistant's WireGuard installation, apt and dpkg refuse.
private_system_places() {  # a prefix for the mounts' names
  mount -t tmpfs -o mode=0755 "$1-run" /run
  mount -t tmpfs -o mode=1777 "$1-tmp" /tmp
  printf '#!/bin/sh\necho "not in this test" >&2\nexit 100\n' >"$work/refuse"
  chmod 755 "$work/refuse"
  local tool d
  for tool in /usr/bin/apt-get /usr/bin/apt /usr/bin/dpkg; do
    [ -e "$tool" ] && mount --bind "$work/refuse" "$tool"
  done
  for d in /etc /usr/local; do
    mkdir -p "$work/overlay$d/upper" "$work/overlay$d/work"
    mount -t overlay "$1-overlay" -o "lowerdir=$d,upperdir=$work/overlay$d/upper,workdir=$work/overlay$d/work" "$d"
  done
}
