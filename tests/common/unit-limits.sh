#!/bin/sh
# Runs a program the way the helper's systemd unit would, as far as that works
# without systemd, so that a limit of the unit that breaks wg-quick breaks a
# test too:
#
#   tests/common/unit-limits.sh UNIT PROGRAM [ARGUMENT]...
#
# From UNIT (the .service file) it takes, when set there:
#   CapabilityBoundingSet=  the bounding set (setpriv), no inheritable capabilities
#   NoNewPrivileges=yes     setpriv --no-new-privs
#   UMask=                  the umask
#   PrivateTmp=yes          empty tmpfs over /tmp and /var/tmp
#   ProtectSystem=yes       /usr and /boot read-only
#   ProtectHostname=yes     a UTS namespace of its own
#   ProtectProc=invisible   /proc mounted with hidepid=invisible
# Everything else of the unit (device policy, address families, system call
# filters, ...) needs systemd and is not applied.
#
# Needs root, and must already run in a mount namespace of its own (unshare -m
# --propagation private): the mounts are made where it runs. PROGRAM may lie
# below /tmp.
set -eu

[ $# -ge 2 ] || { echo "usage: $0 UNIT PROGRAM [ARGUMENT]..." >&2; exit 2; }
unit=$1
program=$2
shift 2
[ -r "$unit" ] || { echo "$0: cannot read $unit" >&2; exit 2; }

# The last assignment of a key in the [Service] section wins, as in systemd.
setting() {
	sed -n '/^\[Service\]/,/^\[/{s/^'"$1"'=//p}' "$unit" | tail -n 1
}

# A program that the private /tmp would hide is run from a descriptor opened before.
case $(readlink -f "$program") in
/tmp/* | /var/tmp/*)
	exec 9<"$program"
	set -- /proc/self/fd/9 "$@"
	;;
*)
	set -- "$program" "$@"
	;;
esac

# Every setting is read before the private /tmp can hide a unit below /tmp.
caps=$(setting CapabilityBoundingSet)
no_new_privileges=$(setting NoNewPrivileges)
protect_hostname=$(setting ProtectHostname)
mask=$(setting UMask)
private_tmp=$(setting PrivateTmp)
protect_system=$(setting ProtectSystem)
protect_proc=$(setting ProtectProc)

if [ -n "$caps" ]; then
	bounding=-all
	for cap in $caps; do
		bounding="$bounding,+$(echo "$cap" | tr 'A-Z' 'a-z' | sed 's/^cap_//')"
	done
	set -- --bounding-set="$bounding" --inh-caps=-all "$@"
fi
[ "$no_new_privileges" = yes ] && set -- --no-new-privs "$@"
set -- setpriv "$@"
[ "$protect_hostname" = yes ] && set -- unshare --uts "$@"

[ -n "$mask" ] && umask "$mask"
if [ "$private_tmp" = yes ]; then
	mount -t tmpfs -o mode=1777,nosuid,nodev pv-private-tmp /tmp
	mount -t tmpfs -o mode=1777,nosuid,nodev pv-private-tmp /var/tmp
fi
if [ "$protect_system" = yes ]; then
	for folder in /usr /boot; do
		[ -d "$folder" ] || continue
		mount --bind "$folder" "$folder"
		mount -o remount,bind,ro "$folder"
	done
fi
[ "$protect_proc" = invisible ] && mount -t proc -o hidepid=invisible,nosuid,nodev,noexec proc /proc

exec "$@"
