#!/usr/bin/env bash
# PellVesk installed, updated and moved for real in a fresh home: runs the
# app suite's InstalledUpdate test inside a network namespace of its own with
# nothing but loopback, so the real programs it starts reach no server, and
# a pid namespace, so that every program it started ends with it.
#
#   tests/App/real/installed-update.sh [BUILD_DIR]
#
# Needs root (for the namespace), unshare, ip and a built tree (pellvesk, the
# helper and app_tests). Not a ctest: it is run by hand.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
exec unshare -n -m -p -f --mount-proc -- sh -c 'ip link set lo up && PV_INSTALLED_UPDATE=1 QT_QPA_PLATFORM=offscreen "$1" --gtest_filter="InstalledUpdate.*"' \
  sh "$build/tests/App/app_tests"
