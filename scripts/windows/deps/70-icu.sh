# ICU, static libraries with the data built in (libicuuc.a, libicuin.a, libicudt.a), found by
# CMake's FindICU (components uc, i18n, data) and pkg-config (icu-uc, icu-i18n).
KL_DEP_SOURCE=icu

kl_dep_build() {
  local src=$PWD/source native=$WORK/native cross=$WORK/cross stage=$WORK/stage
  local common_opts=(--disable-tests --disable-samples --disable-extras --disable-layoutex --disable-icuio
    --disable-icu-config)

  # A cross build runs the data tools of a native build of the same source. Those tools load the
  # stub data library, so the native data itself is never needed.
  mkdir -p "$native"
  (
    cd "$native"
    env -u PKG_CONFIG_LIBDIR CC=gcc CXX=g++ CFLAGS=-O2 CXXFLAGS=-O2 "$src/configure" "${common_opts[@]}"
    mkdir -p lib bin
    for dir in stubdata common i18n tools; do make -j"$JOBS" -C "$dir"; done
    make config/icucross.mk config/icucross.inc
  )

  mkdir -p "$cross"
  (
    cd "$cross"
    CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" CFLAGS=-O2 CXXFLAGS=-O2 "$src/configure" --host="$HOST" \
      --with-cross-build="$native" --prefix="$PREFIX" --enable-static --disable-shared \
      --with-data-packaging=static --disable-tools "${common_opts[@]}"
    make -j"$JOBS"
    # The data archive is installed into bin/ on Windows, which must exist.
    mkdir -p "$stage$PREFIX/bin"
    make install DESTDIR="$stage"
  )

  # MinGW's static names carry an "s" (libsicuuc.a) and the data archive has no "lib"; FindICU
  # and the .pc files look for icuuc, icuin and icudt.
  local from=$stage$PREFIX
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  rm -rf "$PREFIX/include/unicode"
  cp -R "$from/include/unicode" "$PREFIX/include/"
  install -m 0644 "$from/lib/libsicuuc.a" "$PREFIX/lib/libicuuc.a"
  install -m 0644 "$from/lib/libsicuin.a" "$PREFIX/lib/libicuin.a"
  install -m 0644 "$from/bin/sicudt.a" "$PREFIX/lib/libicudt.a"

  # Without U_STATIC_IMPLEMENTATION the headers declare every function dllimport; this prefix
  # holds the static libraries only, so the configuration header says so for every user.
  sed -i 's|^#define __UCONFIG_H__$|&\n\n/* These are static libraries: no dllimport. */\n#ifndef U_STATIC_IMPLEMENTATION\n#define U_STATIC_IMPLEMENTATION\n#endif|' \
    "$PREFIX/include/unicode/uconfig.h"
  grep -q '^#define U_STATIC_IMPLEMENTATION$' "$PREFIX/include/unicode/uconfig.h"
  local pc
  for pc in icu-uc icu-i18n; do
    sed 's|^Cflags: -I${includedir}$|Cflags: -I${includedir} -DU_STATIC_IMPLEMENTATION|' \
      "$from/lib/pkgconfig/$pc.pc" >"$PREFIX/lib/pkgconfig/$pc.pc"
  done
}
