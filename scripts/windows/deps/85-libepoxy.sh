# libepoxy, static, with WGL only (no X11, GLX or EGL on Windows), and its epoxy.pc.
#
# The source is fetched here rather than by scripts/build-windows: this machine's archive mirror
# lacks libepoxy's Debian tarball (404), so the upstream tarball of the same version is used when
# that is all there is, checked against the .dsc. The host's libepoxy-dev (needed by the Linux
# build) is the same source version and keys the stamp.
KL_DEP_SOURCE=
KL_DEP_HOST_PACKAGES=libepoxy-dev

kl_dep_build() {
  local version dsc orig sum
  version=$(dpkg-query -W -f='${source:Version}' libepoxy-dev)
  dsc=libepoxy_${version#*:}.dsc
  mkdir -p "$WORK/fetch"
  (cd "$WORK/fetch" && apt-get source -q --only-source --download-only "libepoxy=$version") \
    || echo "85-libepoxy: apt-get source libepoxy=$version failed; trying the upstream tarball alone"
  if [ -e "$WORK/fetch/libepoxy_${version#*:}.debian.tar.xz" ]; then
    dpkg-source -x "$WORK/fetch/$dsc" "$WORK/src"
  else
    orig=libepoxy_${version%-*}.orig.tar.gz
    sum=$(awk -v f="$orig" '/^Checksums-Sha256:/ { s = 1; next } /^[^ ]/ { s = 0 } s && $3 == f { print $1 }' \
      "$WORK/fetch/$dsc")
    [ -n "$sum" ] || { echo "85-libepoxy: $orig is not listed in $dsc"; return 1; }
    echo "$sum  $WORK/fetch/$orig" | sha256sum -c -
    mkdir -p "$WORK/src"
    tar -xzf "$WORK/fetch/$orig" -C "$WORK/src" --strip-components=1
  fi
  cd "$WORK/src"

  # A static libepoxy never runs its DllMain, so its per-thread tables stay unused: fine for
  # one GL context made current through GLFW, which is how the launcher draws.
  meson setup "$WORK/build" . --cross-file "$MESON_CROSS_FILE" --prefix "$PREFIX" --libdir lib \
    --buildtype release -Doptimization=2 --default-library static \
    -Dtests=false -Ddocs=false -Dx11=false -Dglx=no -Degl=no
  meson compile -C "$WORK/build" -j "$JOBS"
  meson install -C "$WORK/build"
}
