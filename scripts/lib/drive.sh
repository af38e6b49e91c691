# Drives the launcher's real window with X input events (xdotool). Widgets are
# found in the record the launcher writes when KL_WIDGET_LOG names a file: the
# window's place, the page, the road's state and each widget's rectangle.
# Source it with KL_WIDGET_LOG and KL_SHOTS set; every wait ends at a time-out.

drive_fail() {
  echo "drive: $*" >&2
  if [ -f "$KL_WIDGET_LOG" ]; then sed -n '1,4p' "$KL_WIDGET_LOG" >&2; fi
  exit 1
}

# log_has ERE: whether a line of the record matches. Bash alone (no grep), so
# polling it often costs the machine little.
log_has() {
  local line
  [ -f "$KL_WIDGET_LOG" ] || return 1
  while IFS= read -r line; do [[ $line =~ $1 ]] && return 0; done <"$KL_WIDGET_LOG"
  return 1
}

# wait_log ERE [seconds]: until a line of the record matches; DRIVE_SEEN_AT is
# then the wall clock (microseconds) at which it was seen, within 10 ms.
wait_log() {
  local pattern="$1" end=$((${EPOCHREALTIME/[.,]/} + ${2:-30} * 1000000))
  until log_has "$pattern"; do
    ((${EPOCHREALTIME/[.,]/} < end)) || drive_fail "no '$pattern' within ${2:-30}s"
    sleep 0.01
  done
  DRIVE_SEEN_AT="${EPOCHREALTIME/[.,]/}"
}

wait_page() { wait_log "^page	$1\$" "${2:-30}"; }

# widget_at LABEL [KIND]: the screen point at the middle of that widget.
widget_at() {
  awk -F'\t' -v label="$1" -v kind="${2:-}" '
    $1 == "window" { wx = $2; wy = $3 }
    $1 == "widget" && $9 == label && (kind == "" || $2 == kind) && !found {
      found = 1; printf "%d %d\n", wx + ($5 + $7) / 2, wy + ($6 + $8) / 2 }' "$KL_WIDGET_LOG"
}

# click LABEL [KIND]: waits for the widget to be drawn and enabled, then clicks it.
click() {
  local at i
  for ((i = 0; i < 600; i++)); do
    at="$(awk -F'\t' -v label="$1" -v kind="${2:-}" '
      $1 == "window" { wx = $2; wy = $3 }
      $1 == "widget" && $9 == label && $3 == 1 && (kind == "" || $2 == kind) && !found {
        found = 1; printf "%d %d\n", wx + ($5 + $7) / 2, wy + ($6 + $8) / 2 }' "$KL_WIDGET_LOG" 2>/dev/null)"
    [ -n "$at" ] && break
    sleep 0.05
  done
  [ -n "$at" ] || drive_fail "no enabled widget '$1'"
  # shellcheck disable=SC2086
  xdotool mousemove $at sleep 0.05 click 1
  # Keys sent before the field takes the focus would be lost.
  if [ "${2:-}" = text ]; then wait_log "^widget	text	1	1	.*	$1\$" 10; fi
}

# click_play: the pack's PLAY button, whichever label it has (files missing or in place).
click_play() {
  local label i
  for ((i = 0; i < 400; i++)); do
    for label in "ИГРАТЬ" "ЗАГРУЗИТЬ"; do
      if log_has "^widget	button	1	.*	$label\$"; then
        click "$label" button
        return
      fi
    done
    sleep 0.05
  done
  drive_fail "no enabled PLAY button"
}

# type_text TEXT: types into the focused field. The pause lets a frame take the
# last keys before the next click: keys and a click elsewhere handled in one
# frame drop the keys, because the click ends the field's editing first.
type_text() {
  xdotool type --delay 15 -- "$1"
  sleep 0.3
}
press() { xdotool key "$@"; }

# shot NAME: the window's picture under $KL_SHOTS; a blank picture fails the run.
shot() {
  local x y w h
  read -r x y w h < <(awk -F'\t' '$1 == "window" { print $2, $3, $4, $5 }' "$KL_WIDGET_LOG")
  sleep 0.3  # the frame after the last change
  "$KL_XSHOT" "$KL_SHOTS/$1.png" "$x" "$y" "$w" "$h" --check || drive_fail "screenshot $1 failed or is blank"
}

# wait_file COMMAND [seconds]: until COMMAND prints something (the path of a file it found).
wait_file() {
  local i
  for ((i = 0; i < ${2:-60} * 20; i++)); do
    [ -n "$($1)" ] && return 0
    sleep 0.05
  done
  drive_fail "no file from $1 within ${2:-60}s"
}

# check_no_half_written_files ROOT MANIFEST: every file of the manifest's "sha1 path"
# lines present under ROOT has the manifest's content.
check_no_half_written_files() {
  local root="$1" sha path n=0
  while read -r sha path; do
    [ -f "$root/$path" ] || continue
    n=$((n + 1))
    [ "$(sha1sum "$root/$path" | cut -d' ' -f1)" = "$sha" ] || drive_fail "half-written file under its final name: $path"
  done <"$2"
  echo "after the interrupted download: $n complete files, none half-written"
}

# sign_in_demo CODE [seconds]: the demo account's sign-in, a wrong two-factor code
# first and then CODE as typed; screenshots 01 to 04.
sign_in_demo() {
  wait_page "Вход" "${2:-60}"
  shot 01-login
  click "Логин или никнейм" text
  type_text "demo"
  click "Пароль" text
  type_text "demo-password"
  shot 02-login-filled
  click "Войти" button
  wait_log "^widget	text	1	.*	000 000\$" 30
  shot 03-two-factor
  click "000 000" text
  type_text "111111"
  click "Подтвердить" button
  wait_log "Неверный код" 30
  shot 04-two-factor-wrong
  click "000 000" text
  type_text "$1"
  click "Подтвердить" button
}
