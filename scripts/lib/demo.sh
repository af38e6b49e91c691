# The demo set-up shared by scripts/demo, the end-to-end road and its benchmark:
# the launcher built with its base addresses on loopback, a data folder of its
# own and the demo peer beside it. Source it; nothing runs on sourcing.

# demo_build BUILD_DIR GATEWAY_PORT SITE_PORT [CATALOGUE_PORT]: configures (the
# addresses are built in; the normal build keeps its own) and builds the
# launcher, the peer and the screenshot tool. With CATALOGUE_PORT the mod
# catalogue is the peer's too. KL_JOBS limits the build's parallel jobs.
demo_build() {
  local src gateway="http://127.0.0.1:$2" site="http://127.0.0.1:$3" catalogue=()
  src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  if [ -n "${4:-}" ]; then catalogue=(-DKL_MODRINTH_API_BASE="http://127.0.0.1:$4"); fi
  cmake -S "$src" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="${KL_BUILD_TYPE:-RelWithDebInfo}" -DKL_BUILD_BENCH=OFF \
    -DKL_GATEWAY_PRIMARY="$gateway" -DKL_GATEWAY_SECONDARY="$gateway" \
    -DKL_SITE_MAIN="$site" -DKL_SITE_EU="$site" -DKL_STORAGE_SITE="$site" \
    -DKL_COMMUNITY_INVITE_URL="$site/community" "${catalogue[@]}" >/dev/null
  cmake --build "$1" --parallel "${KL_JOBS:-$(nproc)}" --target kelvoran-launcher kl_demo_peer kl_xshot
}

# demo_home DATA JAVA: the launcher keeps everything under DATA/home; the
# game's Java is JAVA, under the Windows name the launcher looks for.
demo_home() {
  export HOME="$1/home" XDG_DATA_HOME="$1/home/.local/share" XDG_CONFIG_HOME="$1/home/.config"
  mkdir -p "$HOME" "$1/jdk/bin"
  ln -sf "$(readlink -f "$2")" "$1/jdk/bin/javaw.exe"
  export JAVA_HOME="$1/jdk"
}

# start_demo_peer BUILD_DIR LOG [peer options...]: starts the peer in the
# background (its id in demo_peer) and waits until it prints its account.
start_demo_peer() {
  local build="$1" log="$2" i
  shift 2
  "$build/kl_demo_peer" --game-jar "$build/fixtures/standin-game.jar" "$@" >"$log" 2>&1 &
  demo_peer=$!
  for ((i = 0; i < 200; i++)); do
    grep -q '^Account:' "$log" 2>/dev/null && return 0
    kill -0 "$demo_peer" 2>/dev/null || break
    sleep 0.05
  done
  cat "$log" >&2
  echo "The demo peer did not start." >&2
  return 1
}
