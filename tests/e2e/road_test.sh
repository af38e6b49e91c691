#!/usr/bin/env bash
# The player's road through the real window, driven only by X input events:
# sign in with the two-factor code, the Library with the pack list, PLAY with
# the peer killed in the middle of the downloads (a Russian error, no
# half-written file under its final name), PLAY again after the peer restarts,
# the stand-in game started with the player's session, play time credited; then
# the settings page raises the memory limit and a second game gets it.
#
#   road_test.sh BUILD_DIR SHOTS_DIR JAVA GATEWAY_PORT SITE_PORT STORAGE_PORT [CATALOGUE_PORT]
# Runs under xvfb-run; every page's screenshot is left in SHOTS_DIR. With
# CATALOGUE_PORT the peer serves the mod catalogue there too.
set -euo pipefail
export LC_ALL=C.UTF-8
build="$1" shots="$2" java="$3" gateway_port="$4" site_port="$5" storage_port="$6" catalogue=()
if [ -n "${7:-}" ]; then catalogue=(--catalogue-port "$7"); fi
here="$(cd "$(dirname "$0")" && pwd)"

rm -rf "$shots"
mkdir -p "$shots"
data="$(mktemp -d /tmp/kelvoran-e2e.XXXXXX)"
peer="" launcher=""
cleanup() {
  for p in $launcher $peer; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$data"
}
trap cleanup EXIT

# shellcheck source=../../scripts/lib/demo.sh
source "$here/../../scripts/lib/demo.sh"
demo_home "$data" "$java"
# The stand-in game stays a few seconds, like a game being played.
export KELVORAN_STANDIN_STAY_MS=2500
export KL_SHOTS="$shots" KL_XSHOT="$build/kl_xshot" KL_WIDGET_LOG="$shots/widget-log.txt"
# shellcheck source=../../scripts/lib/drive.sh
source "$here/../../scripts/lib/drive.sh"

start_peer() {
  start_demo_peer "$build" "$data/peer.log" --gateway-port "$gateway_port" --site-port "$site_port" \
    --storage-port "$storage_port" "${catalogue[@]}" --manifest-out "$data/manifest.txt" "$@" ||
    drive_fail "the demo peer did not start"
  peer=$demo_peer
}

settings_file() { find "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME" -name settings.json -print -quit 2>/dev/null; }
report_file() { find "$data/home" -path '*game data/Demo/launch-report.txt' -print -quit 2>/dev/null; }

# --- sign in
start_peer --file-delay-ms 4000
"$build/kelvoran-launcher" &
launcher=$!
sign_in_demo "123456" 60

# --- the Library with the pack list
wait_page "Библиотека" 30
wait_log "^state	.*packs=1	signed_in=1" 30
shot 05-library

# --- PLAY, the peer killed in the middle of the downloads
click "ЗАГРУЗИТЬ" button
wait_log "^state	preparing=1" 30
# Every file-store answer takes four seconds: the files are in flight now.
sleep 1.5
shot 06-downloading
kill -9 "$peer"
wait "$peer" 2>/dev/null || true
peer=""
wait_log "^state	preparing=0" 120
wait_log "^error	(Ошибка|Не удалось|Загрузка)" 10
shot 07-download-failed
check_no_half_written_files "$(dirname "$(find "$data/home" -type d -path '*game data/Demo' -print -quit)")/.." \
  "$data/manifest.txt"

# --- PLAY again with the peer back: the game starts with the session
start_peer
click_play
wait_file report_file 120
shot 08-game-running
report="$(report_file)"
grep -qx "arg	demo" "$report" || drive_fail "the game did not get the player's name"
grep -q "^arg	demo-access-token\$" "$report" || drive_fail "the game did not get the session"
wait_log "^state	preparing=0	running=0" 60
sleep 0.5
shot 09-played
settings="$(settings_file)"
grep -q '"Demo"' "$settings" || drive_fail "no play time was credited to the pack"
first_xmx="$(grep -o '^jvm	-Xmx[0-9]*M' "$report")"
echo "first game: $first_xmx"

# --- the settings page raises the memory limit; the next game gets it
click "Настройки" button
wait_page "Настройки" 30
shot 10-settings
click "Запуск игры" button
wait_log "^widget	slider	1	.*	Оперативная память\$" 10
read -r sx sy ex < <(awk -F'\t' '$1 == "window" { wx = $2; wy = $3 }
  $1 == "widget" && $2 == "slider" && $9 == "Оперативная память" && !f {
    f = 1; print int(wx + ($5 + $7) / 2), int(wy + ($6 + $8) / 2), int(wx + $7 - 2) }' "$KL_WIDGET_LOG")
[ -n "${sx:-}" ] || drive_fail "no memory slider on the settings page"
xdotool mousemove "$sx" "$sy" mousedown 1 sleep 0.1 mousemove "$((sx + 40))" "$sy" sleep 0.1 mousemove "$ex" "$sy" \
  sleep 0.2 mouseup 1
sleep 0.3
shot 11-settings-changed
rm -f "$report"
click "К библиотеке" button
wait_page "Библиотека" 30
click_play
wait_file report_file 120
second_xmx="$(grep -o '^jvm	-Xmx[0-9]*M' "$(report_file)")"
echo "second game: $second_xmx"
[ "$second_xmx" != "$first_xmx" ] || drive_fail "the new memory limit did not reach the game ($second_xmx)"
wait_log "^state	preparing=0	running=0" 60
shot 12-second-game
echo "end-to-end road passed; screenshots in $shots"
