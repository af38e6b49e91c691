#!/usr/bin/env bash
# The player's road through the Windows program under wine, driven only by X
# input events, as the Linux road is (tests/e2e/road_test.sh): sign in with a
# wrong, then the right two-factor code (typed with junk around it); the Library;
# PLAY with the peer killed in the middle of the downloads (a Russian error, no
# half-written file under its final name); PLAY again: the base package and the
# pack downloaded, verified and unpacked into a data folder whose path holds
# Cyrillic and spaces under the prefix's user folders; the native stand-in
# javaw.exe, found in a vendor folder where the Java lookup looks, started with
# the session; its end noticed and the play time credited and shown; the token
# stored only protected. Then a resize from the window's corner is drawn frame
# by frame, and the folder dialog is owned by the launcher's window.
#
#   road_test.sh LAUNCHER.exe JAVAW.exe XSHOT LINUX_BUILD SHOTS_DIR WINE64 PREFIX GATEWAY_PORT SITE_PORT STORAGE_PORT
# Runs under xvfb-run. LINUX_BUILD holds the Linux build's demo peer (the peer
# runs on this machine's loopback, which wine programs reach). Every step's
# screenshot is left in SHOTS_DIR.
set -euo pipefail
export LC_ALL=C.UTF-8
exe="$1" javaw="$2" xshot="$3" linux="$4" shots="$5" wine="$6" prefix="$7"
gateway_port="$8" site_port="$9" storage_port="${10}"
here="$(cd "$(dirname "$0")" && pwd)"

[ -x "$linux/kl_demo_peer" ] || {
  echo "road_test: no demo peer at $linux/kl_demo_peer: the Linux build (scripts/build) makes it" >&2
  exit 1
}
rm -rf "$shots"
mkdir -p "$shots"
work="$(mktemp -d /tmp/kelvoran-winroad.XXXXXX)"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$here/wine-run" "$wine" "$prefix" --prepare
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

peer="" launcher=""
cleanup() {
  for p in $launcher $peer; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  # Whatever the launcher left in the prefix (the stand-in game, wine's own helpers).
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export KL_SHOTS="$shots" KL_XSHOT="$xshot" KL_WIDGET_LOG="$shots/widget-log.txt"
# shellcheck source=../../scripts/lib/drive.sh
source "$here/../../scripts/lib/drive.sh"
# shellcheck source=../../scripts/lib/demo.sh
source "$here/../../scripts/lib/demo.sh"

# --- the player's machine: user folders of the prefix, Java in a vendor folder
users="$prefix/drive_c/users/$(id -un)"
local_data="$users/AppData/Local/Kelvoran"
data_root_windows="C:\\users\\$(id -un)\\Мои игры\\Kelvoran данные"
data_root="$users/Мои игры/Kelvoran данные"
rm -rf "$local_data" "$users/AppData/Roaming/Kelvoran" "$users/Мои игры"
vendor_java="$prefix/drive_c/Program Files/Eclipse Adoptium/jdk-21-standin/bin"
mkdir -p "$vendor_java" "$local_data/Launcher/data"
cp "$javaw" "$vendor_java/javaw.exe"
# The data folder and the memory are the player's settings from an earlier run.
json_path="${data_root_windows//\\/\\\\}"
printf '{"custom_game_dir":"%s","ram_mb":3072}' "$json_path" >"$local_data/Launcher/data/settings.json"
unset JAVA_HOME
# The stand-in game stays a few seconds, like a game being played.
export KELVORAN_STANDIN_STAY_MS=2500

start_peer() {
  start_demo_peer "$linux" "$work/peer.log" --gateway-port "$gateway_port" --site-port "$site_port" \
    --storage-port "$storage_port" --manifest-out "$work/manifest.txt" "$@" || drive_fail "the demo peer did not start"
  peer=$demo_peer
}
settings_file() { find "$local_data" -name settings.json -print -quit 2>/dev/null; }
report_file() { find "$data_root" -path '*game data/Demo/launch-report.txt' -print -quit 2>/dev/null; }
# --- sign in: a wrong code, then the right one with junk around it
start_peer --file-delay-ms 4000
"$wine" "$exe" >"$work/launcher.log" 2>&1 &
launcher=$!
sign_in_demo " 12 34-56 " 120

# --- the Library with the pack
wait_page "Библиотека" 30
wait_log "^state	.*packs=1	signed_in=1" 30
shot 05-library

# --- PLAY, the peer killed in the middle of the downloads
click "ЗАГРУЗИТЬ" button
wait_log "^state	preparing=1" 30
sleep 1.5  # every file-store answer takes four seconds: the files are in flight now
shot 06-downloading
kill -9 "$peer"
wait "$peer" 2>/dev/null || true
peer=""
wait_log "^state	preparing=0" 120
wait_log "^error	(Ошибка|Не удалось|Загрузка)" 10
shot 07-download-failed
check_no_half_written_files "$data_root" "$work/manifest.txt"

# --- PLAY again: everything downloaded and unpacked, the game started with the session
start_peer
click_play
wait_log "^state	preparing=0	running=1" 120
shot 08-game-running
wait_file report_file 60
report="$(report_file)"
sed 's/^/report: /' "$report" | grep -v '^report: env' || true
grep -qx "arg	demo" "$report" || drive_fail "the game did not get the player's name"
grep -qx "arg	demo-access-token" "$report" || drive_fail "the game did not get the session"
grep -qx "jvm	-Xmx3072M" "$report" || drive_fail "the game did not get the memory from the settings"
[ -f "$data_root/shared data/assets/indexes/1.21.1.json" ] || drive_fail "the base package was not unpacked"
[ -f "$data_root/shared data/runtime/windows-x64/release" ] || drive_fail "the base package's runtime folder is missing"
while read -r sha path; do
  [ "$(sha1sum "$data_root/$path" 2>/dev/null | cut -d' ' -f1)" = "$sha" ] || drive_fail "pack file missing or wrong: $path"
done <"$work/manifest.txt"

# --- the game's end noticed, the play time credited and shown
wait_log "^state	preparing=0	running=0" 60
sleep 0.5
shot 09-played
settings="$(settings_file)"
[ -n "$settings" ] || drive_fail "no settings file under $local_data"
for ((i = 0; i < 100; i++)); do
  grep -Eq '"total_playtime_secs": *[1-9]' "$settings" && break
  sleep 0.1
done
grep -Eq '"total_playtime_secs": *[1-9]' "$settings" || drive_fail "no play time was credited: $(cat "$settings")"
grep -q '"protected:v1:' "$settings" || drive_fail "the token is not stored protected"
if grep -q 'demo-access-token' "$settings"; then drive_fail "the token is stored in plain text"; fi

# --- a resize from the bottom-right corner is drawn while the button is held
read -r wx wy ww wh < <(awk -F'\t' '$1 == "window" { print $2, $3, $4, $5 }' "$KL_WIDGET_LOG")
cx=$((wx + ww - 3)) cy=$((wy + wh - 3))
xdotool mousemove "$cx" "$cy" sleep 0.2 mousedown 1
for step in 1 2 3 4 5; do
  xdotool mousemove "$((cx - step * 20))" "$((cy - step * 16))" sleep 0.1
done
wait_log "^window	$wx	$wy	$((ww - 100))	$((wh - 80))\$" 20
shot 10-resizing
xdotool mouseup 1
sleep 0.3

# --- the folder dialog stays in front of the launcher: the window it belongs to
click "Настройки" button
wait_page "Настройки" 30
shot 11-settings
launcher_window="$(xdotool search --name '^Kelvoran Launcher$' | head -n1)"
[ -n "$launcher_window" ] || drive_fail "no X window of the launcher"
click "Хранилище" button
click "Изменить" button
# The dialog: the largest visible window besides the launcher's.
visible_windows() {
  local w
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$w" = "$launcher_window" ] && continue
    echo "$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w * h }') $w"
  done | sort -rn | awk '$1 > 40000 { print $2 }'
}
dialog=""
for ((i = 0; i < 300 && ${#dialog} == 0; i++)); do
  dialog="$(visible_windows | head -n1)"
  [ -n "$dialog" ] || sleep 0.1
done
[ -n "$dialog" ] || drive_fail "no folder dialog appeared"
sleep 1  # the dialog fills its lists
read -r dx dy dw dh < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
"$xshot" "$shots/12-folder-dialog.png" "$dx" "$dy" "$dw" "$dh" --check || drive_fail "the folder dialog is blank"
owner="$(xprop -id "$dialog" WM_TRANSIENT_FOR 2>/dev/null | awk '/window id/ { print $NF }')"
[ -n "$owner" ] || drive_fail "the folder dialog has no owner window"
[ "$((owner))" = "$((launcher_window))" ] || drive_fail "the folder dialog belongs to $owner, not to the launcher ($launcher_window)"
xdotool key --window "$dialog" Escape
for ((i = 0; i < 100; i++)); do
  [ -z "$(visible_windows)" ] && break
  sleep 0.1
done
[ -z "$(visible_windows)" ] || drive_fail "the folder dialog did not close on Escape"
shot 13-dialog-closed
echo "Windows road passed; screenshots in $shots"
