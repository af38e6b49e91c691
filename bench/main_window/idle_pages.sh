#!/usr/bin/env bash
# CPU of the real launcher resting on a page, signed in against the demo peer:
# the sign-in page of a fresh start, then (signed in with the two-factor code,
# driven by X input events as the end-to-end road is) the Library with the
# pack card, the launch glass and the news, then the settings page. The driven
# launcher writes the widget record; the sign-in page and, after a restart with
# the remembered account, the Library are also measured without it.
#
#   unshare -n bash -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1600x1000x24" \
#     bench/main_window/idle_pages.sh [BUILD_DIR] [SECONDS]'
#
# BUILD_DIR is a normal build (default build/): its base addresses are on
# loopback, so the peer listens on those ports; run it in a network namespace
# of its own so that no other run's peer is met. Each page is measured over
# SECONDS (default 10) after 3 s of rest, as the CPU ticks (user + system, all
# threads, llvmpipe's included) of the launcher process from /proc/<pid>/stat:
# other work on the machine does not count, only its share of the cores.
set -euo pipefail
export LC_ALL=C.UTF-8
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-10}"
port_of() { sed -n "s|^$1:STRING=http://127.0.0.1:\([0-9]*\).*|\1|p" "$build/CMakeCache.txt"; }
gateway_port="$(port_of KL_GATEWAY_PRIMARY)" site_port="$(port_of KL_SITE_MAIN)" storage_port="$(port_of KL_STORAGE_SITE)"
[ -n "$gateway_port" ] && [ -n "$site_port" ] && [ -n "$storage_port" ] || {
  echo "the build's base addresses are not loopback ones" >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || { echo "run it under xvfb-run (see the head of this file)" >&2; exit 1; }

work="$(mktemp -d /tmp/kelvoran-idle-pages.XXXXXX)"
demo_peer="" launcher=""
cleanup() {
  for p in $launcher $demo_peer; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../../scripts/lib/demo.sh
source "$root/scripts/lib/demo.sh"
demo_home "$work" "$(command -v java || echo /bin/false)"
export KL_SHOTS="$work" KL_XSHOT="$build/kl_xshot" KL_WIDGET_LOG="$work/widget-log.txt"
# shellcheck source=../../scripts/lib/drive.sh
source "$root/scripts/lib/drive.sh"

start_demo_peer "$build" "$work/peer.log" --gateway-port "$gateway_port" --site-port "$site_port" \
  --storage-port "$storage_port"

ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$launcher/stat"; }
hz="$(getconf CLK_TCK)"
# measure PAGE: rest, then the ticks over the window.
measure() {
  sleep 3
  local t0 t1
  t0="$(ticks)"
  sleep "$seconds"
  t1="$(ticks)"
  awk -v page="$1" -v t="$((t1 - t0))" -v s="$seconds" -v hz="$hz" \
    'BEGIN { printf "%-22s %4d ticks in %d s = %5.2f %% of a core\n", page, t, s, 100 * t / hz / s }'
}

# start [record]: the launcher in the background; with "record" it writes the
# widget record the driver needs (two window queries to the X server a frame).
start() {
  if [ -n "$launcher" ]; then kill "$launcher"; wait "$launcher" 2>/dev/null || true; fi
  rm -f "$KL_WIDGET_LOG"
  if [ "${1:-}" = record ]; then
    "$build/kelvoran-launcher" >>"$work/launcher.log" 2>&1 &
  else
    env -u KL_WIDGET_LOG "$build/kelvoran-launcher" >>"$work/launcher.log" 2>&1 &
  fi
  launcher=$!
}

start
sleep 12  # a fresh folder: the sign-in page (the start takes seconds on a busy machine)
measure "sign-in page"

start record
wait_page "Вход" 60
click "Логин или никнейм" text
type_text "demo"
click "Пароль" text
type_text "demo-password"
click "Войти" button
wait_log "^widget	text	1	.*	000 000\$" 30
click "000 000" text
type_text "123456"
click "Подтвердить" button
wait_page "Библиотека" 30
wait_log "^state	.*packs=1	signed_in=1" 30
xdotool mousemove 0 0  # the pointer off the window: nothing hovered
measure "Library, with record"
click "Настройки" button
wait_page "Настройки" 30
xdotool mousemove 0 0
measure "settings, with record"

start  # the remembered account: straight to the Library
sleep 12
measure "Library, signed in"
