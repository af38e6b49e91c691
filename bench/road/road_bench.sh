#!/usr/bin/env bash
# Times the player's road through the real window, from the launcher's start to
# the game's start, against the demo peer on loopback (the build-demo set-up of
# scripts/demo), driven by X input events as the end-to-end road is.
#
#   bench/road/road_bench.sh [runs]      (default 5; under xvfb-run when there is no display)
#
# Each run is a cold road and then a warm one on the same data folder:
#   cold: a fresh data folder; start → sign-in with the two-factor code →
#         PLAY → the pack downloaded and verified → the stand-in game started;
#   warm: the launcher started again with the remembered account and the files
#         in place → PLAY → the game started.
# "Game started" is the stand-in game's launch report appearing (its JVM is up
# and ran its main); "spawned" is the launcher's record saying the game runs.
# KL_DEMO_GATEWAY_PORT / KL_DEMO_SITE_PORT as for scripts/demo; KL_JOBS limits
# the build. Medians and spreads are printed at the end.
set -euo pipefail
export LC_ALL=C.UTF-8
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-5}"
gateway_port="${KL_DEMO_GATEWAY_PORT:-18080}"
site_port="${KL_DEMO_SITE_PORT:-18090}"
build="$root/build-demo"
# shellcheck source=../../scripts/lib/demo.sh
source "$root/scripts/lib/demo.sh"

if [ -z "${KL_ROAD_BENCH_BUILT:-}" ]; then
  (cd "$root" && demo_build "$build" "$gateway_port" "$site_port") >/dev/null
  export KL_ROAD_BENCH_BUILT=1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

java="$(command -v java)"
work="$(mktemp -d /tmp/kelvoran-road-bench.XXXXXX)"
demo_peer="" launcher=""
cleanup() {
  local rc=$?
  for p in $launcher $demo_peer; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  if [ "$rc" -ne 0 ]; then echo "road bench failed; its folder is kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

export KL_SHOTS="$work" KL_XSHOT="$build/kl_xshot"
export KL_WIDGET_LOG="$work/widget-log.txt"
# shellcheck source=../../scripts/lib/drive.sh
source "$root/scripts/lib/drive.sh"

start_demo_peer "$build" "$work/peer.log" --gateway-port "$gateway_port" --site-port "$site_port" \
  --manifest-out "$work/manifest.txt"

now() { at="${EPOCHREALTIME/[.,]/}"; }

# wait_path PATH [seconds]: until the file exists; its time in `at`.
wait_path() {
  local end=$((${EPOCHREALTIME/[.,]/} + ${2:-60} * 1000000))
  until [ -e "$1" ]; do
    ((${EPOCHREALTIME/[.,]/} < end)) || drive_fail "no $1 within ${2:-60}s"
    sleep 0.01
  done
  now
}

start_launcher() {
  rm -f "$KL_WIDGET_LOG"
  now
  "$build/kelvoran-launcher" >>"$1/launcher.log" 2>&1 &
  launcher=$!
}

# After PLAY: the launcher's record turns to "running" (the game process is
# spawned), then the stand-in game writes its report.
play_to_game() {
  click_play
  now
  t_play=$at
  wait_log "^state	preparing=0	running=1" 120
  t_spawn=$DRIVE_SEEN_AT
  local dir
  dir="$(find "$HOME" -type d -path '*game data/Demo' -print -quit)"
  [ -n "$dir" ] || drive_fail "no pack folder after PLAY"
  wait_path "$dir/launch-report.txt" 60
  t_game=$at
}

# The game has exited: the launcher is closed from its title bar, as a player does.
close_launcher() {
  wait_log "^state	preparing=0	running=0" 60
  click "Закрыть" button
  local i
  for ((i = 0; i < 200; i++)); do
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.05
  done
  kill "$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  launcher=""
}

ms() { echo $((($2 - $1) / 1000)); }

cold_road() {
  local data="$1" t0 t_frame t_login t_submit t_code t_confirm t_signed
  start_launcher "$data"
  t0=$at
  wait_log "^page	" 60
  t_frame=$DRIVE_SEEN_AT
  wait_page "Вход" 60
  t_login=$DRIVE_SEEN_AT
  click "Логин или никнейм" text
  type_text "demo"
  click "Пароль" text
  type_text "demo-password"
  click "Войти" button
  now
  t_submit=$at
  wait_log "^widget	text	1	.*	000 000\$" 30
  t_code=$DRIVE_SEEN_AT
  click "000 000" text
  type_text "123456"
  click "Подтвердить" button
  now
  t_confirm=$at
  wait_log "^state	.*packs=1	signed_in=1" 30
  wait_page "Библиотека" 30
  t_signed=$DRIVE_SEEN_AT
  play_to_game
  # total, the total less the driver's typing and clicking, first frame, sign-in
  # (driven), the launcher's answers to its two steps, PLAY → spawned, spawned → game
  local answers=$(($(ms "$t_submit" "$t_code") + $(ms "$t_confirm" "$t_signed")))
  echo "cold $(ms "$t0" "$t_game") $(($(ms "$t0" "$t_game") - $(ms "$t_login" "$t_signed") + answers))" \
    "$(ms "$t0" "$t_frame") $(ms "$t_login" "$t_signed") $(ms "$t_submit" "$t_code") $(ms "$t_confirm" "$t_signed")" \
    "$(ms "$t_play" "$t_spawn") $(ms "$t_spawn" "$t_game")" >>"$work/times.txt"
  close_launcher
}

warm_road() {
  local data="$1" t0 t_frame t_ready
  find "$HOME" -path '*game data/Demo/launch-report.txt' -delete
  start_launcher "$data"
  t0=$at
  wait_log "^page	" 60
  t_frame=$DRIVE_SEEN_AT
  wait_log "^state	.*packs=1	signed_in=1" 30
  wait_page "Библиотека" 30
  wait_log "^widget	button	1	.*	ИГРАТЬ\$" 30
  t_ready=$DRIVE_SEEN_AT
  play_to_game
  # total, first frame, start → PLAY ready, PLAY → spawned, spawned → game
  echo "warm $(ms "$t0" "$t_game") $(ms "$t0" "$t_frame") $(ms "$t0" "$t_ready")" \
    "$(ms "$t_play" "$t_spawn") $(ms "$t_spawn" "$t_game")" >>"$work/times.txt"
  close_launcher
}

: >"$work/times.txt"
for ((run = 1; run <= runs; run++)); do
  data="$work/run-$run"
  mkdir -p "$data"
  demo_home "$data" "$java"
  cold_road "$data"
  warm_road "$data"
  echo "run $run: $(tail -n 2 "$work/times.txt" | tr '\n' ' ')"
done

# The pack as installed: the files of the peer's list, their count and size.
pack_root="$(dirname "$(find "$HOME" -type d -path '*game data/Demo' -print -quit)")/.."
files=0 bytes=0
while read -r _ path; do
  files=$((files + 1))
  bytes=$((bytes + $(stat -c %s "$pack_root/$path")))
done <"$work/manifest.txt"
echo "pack: $files files, $((bytes / 1024)) KiB, and the base package"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# Median and spread (min–max) of each column, in milliseconds.
summary() {
  local kind="$1"
  shift
  local col=2 name
  for name in "$@"; do
    awk -v k="$kind" -v c="$col" '$1 == k { print $c }' "$work/times.txt" | sort -n | awk -v k="$kind" -v n="$name" '
      { v[NR] = $1 }
      END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%-5s %-36s median %6d ms  (%d–%d)\n", k, n, m, v[1], v[NR] }'
    col=$((col + 1))
  done
}
summary cold "start → game started" "the same less the driving" "start → first frame built" "sign-in, driven (typing included)" \
  "Войти → code field (answer)" "Подтвердить → Library (answer)" "PLAY → spawned (download, verify)" "spawned → game started (Java)"
summary warm "start → game started" "start → first frame built" "start → PLAY enabled" \
  "PLAY → spawned (verify)" "spawned → game started (Java)"
