# Sourced by scripts/build and scripts/build-windows: compile through ccache when it is
# installed, with one cache per machine beside the Windows dependency cache. Paths are
# hashed relative to the checkout, so a second run or a fresh clone in another folder
# recompiles only what changed. Settings already in the environment win.
if command -v ccache >/dev/null && [ "${CCACHE_DISABLE:-0}" != 1 ]; then
  if [ -z "${CCACHE_DIR:-}" ]; then
    if mkdir -p /var/cache/kelvoran-launcher/ccache 2>/dev/null && [ -w /var/cache/kelvoran-launcher/ccache ]; then
      CCACHE_DIR=/var/cache/kelvoran-launcher/ccache
    else
      CCACHE_DIR=${XDG_CACHE_HOME:-$HOME/.cache}/kelvoran-launcher/ccache
    fi
  fi
  export CCACHE_DIR
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
  # Debug info then names the first checkout's folder; a test build does not mind.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
  KL_COMPILER_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  KL_COMPILER_LAUNCHER=()
fi
