#!/usr/bin/env bash
# A start of the Windows program that fails before its first frame is told to
# the player in a system message box, and still written to standard error.
# Forced failures under wine: an unusable worker count (before the runtime) and
# a GL without 3.3 core contexts (the window cannot be made). The box's text is
# recorded through KELVORAN_FAILURE_BOX_RECORD; one run shows the real box on
# the virtual screen, which is captured and closed with the keyboard.
#
#   start_failure_test.sh LAUNCHER.exe XSHOT OUT_DIR WINE64 PREFIX
# Runs under xvfb-run.
set -euo pipefail
export LC_ALL=C.UTF-8
exe="$1" xshot="$2" out="$3" wine="$4" prefix="$5"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$here/wine-run" "$wine" "$prefix" --prepare

fail() {
  echo "start_failure_test: $*" >&2
  exit 1
}

# check NAME EXPECTED_BOX EXPECTED_STDERR [VAR=VALUE...]: runs the program with the
# variables and the box recorded; it must end with 1 after writing both.
check() {
  local name="$1" box="$2" err="$3" status=0
  shift 3
  env "$@" KELVORAN_FAILURE_BOX_RECORD="$out/$name-box.txt" "$wine" "$exe" >"$out/$name.out" 2>"$out/$name.err" ||
    status=$?
  [ "$status" = 1 ] || fail "$name: exit status $status, not 1 ($(cat "$out/$name.err"))"
  grep -qF -- "$err" "$out/$name.err" || fail "$name: standard error lacks '$err': $(cat "$out/$name.err")"
  [ -f "$out/$name-box.txt" ] || fail "$name: no message box"
  grep -qF -- "$box" "$out/$name-box.txt" || fail "$name: the box says '$(cat "$out/$name-box.txt")', not '$box'"
  echo "$name: box '$(cat "$out/$name-box.txt")'"
}

check workers 'Не удалось запустить Kelvoran Launcher: KELVORAN_WORKER_THREADS must be a positive integer, got "none"' \
  'KELVORAN_WORKER_THREADS must be a positive integer' KELVORAN_WORKER_THREADS=none
check no-gl-3.3 'Не удалось открыть окно Kelvoran Launcher: cannot create the window with an OpenGL 3.3 core context' \
  'Error: cannot create the window with an OpenGL 3.3 core context' MESA_GL_VERSION_OVERRIDE=3.0

# The real box, on the screen.
KELVORAN_WORKER_THREADS=none "$wine" "$exe" >"$out/shown.out" 2>"$out/shown.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; "$(dirname "$wine")/wineserver" -k 2>/dev/null || true' EXIT
box=""
for ((i = 0; i < 600 && ${#box} == 0; i++)); do
  box="$(xdotool search --onlyvisible --name '^Kelvoran Launcher$' 2>/dev/null | head -n1)" || true
  [ -n "$box" ] || sleep 0.1
done
[ -n "$box" ] || fail "no message box on the screen"
sleep 1  # its text drawn
read -r bx by bw bh < <(xwininfo -id "$box" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
"$xshot" "$out/message-box.png" "$bx" "$by" "$bw" "$bh" --check || fail "the message box is blank on the screen"
kill -0 "$pid" 2>/dev/null || fail "the program ended before the box was closed"
xdotool key --window "$box" Return
status=0
wait "$pid" || status=$?
[ "$status" = 1 ] || fail "shown: exit status $status after the box was closed, not 1"
echo "start failures told in a message box; screenshot $out/message-box.png"
