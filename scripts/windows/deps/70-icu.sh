# ICU, static: the common library and the data built in (libicuuc.a, libicudt.a), found by CMake's
# FindICU (components uc, data) and pkg-config (icu-uc). The launcher uses only the common library
# (case mapping, character properties), so the larger i18n library and ICU's own tools are not built.
#
# A cross build of ICU runs two tools of a native build on the prebuilt data archive in the source
# (data/in/icudt*.dat): icupkg unpacks it and pkgdata turns it into the static data library. The
# host's icu-devtools are those tools of the same ICU release, so no native build is needed; only
# when their release differs from the source's are the two built here.
KL_DEP_SOURCE=icu
KL_DEP_HOST_PACKAGES=icu-devtools

kl_dep_build() {
  local src=$PWD/source native=$WORK/native cross=$WORK/cross stage=$WORK/stage
  local common_opts=(--disable-tests --disable-samples --disable-extras --disable-layoutex --disable-icuio
    --disable-icu-config)
  local version host_version
  version=$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"$/\1/p' "$src/common/unicode/uvernum.h")
  host_version=$(dpkg-query -W -f='${Version}' icu-devtools)
  host_version=${host_version#*:}
  host_version=${host_version%%-*}
  ls "$src"/data/in/icudt*l.dat >/dev/null

  mkdir -p "$native/config" "$native/bin"
  if [ "$host_version" = "$version" ]; then
    echo "70-icu: data tools from the host's icu-devtools $host_version"
    ln -s "$(PATH=$PATH:/usr/sbin command -v icupkg)" "$native/bin/icupkg"
    ln -s "$(command -v pkgdata)" "$native/bin/pkgdata"
    # What a native build's `make config/icucross.mk config/icucross.inc` writes, minus the
    # library path the host's tools do not need.
    printf 'CROSS_ICU_VERSION=%s\nTOOLEXEEXT=\nTOOLBINDIR=$(cross_buildroot)/bin\nTOOLLIBDIR=$(cross_buildroot)/lib\nINVOKE=\nPKGDATA_INVOKE=\n' \
      "$version" >"$native/config/icucross.mk"
    : >"$native/config/icucross.inc"
  else
    echo "70-icu: host icu-devtools is $host_version, the source $version: building the data tools"
    (
      cd "$native"
      env -u PKG_CONFIG_LIBDIR CC=gcc CXX=g++ CFLAGS=-O1 CXXFLAGS=-O1 "$src/configure" "${common_opts[@]}"
      mkdir -p lib
      for dir in stubdata common i18n tools/toolutil tools/icupkg tools/pkgdata; do make -j"$JOBS" -C "$dir"; done
      make config/icucross.mk config/icucross.inc
    )
  fi

  mkdir -p "$cross"
  (
    cd "$cross"
    CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" CFLAGS=-O2 CXXFLAGS=-O2 "$src/configure" --host="$HOST" \
      --with-cross-build="$native" --prefix="$PREFIX" --enable-static --disable-shared \
      --with-data-packaging=static --disable-tools "${common_opts[@]}"
    local parts="stubdata common data"
    make -j"$JOBS" SUBDIRS="$parts"
    # The data archive is installed into bin/ on Windows, which must exist.
    mkdir -p "$stage$PREFIX/bin"
    make install SUBDIRS="$parts" DESTDIR="$stage"
  )

  # MinGW's static names carry an "s" (libsicuuc.a) and the data archive has no "lib"; FindICU
  # and the .pc file look for icuuc and icudt.
  local from=$stage$PREFIX
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  rm -rf "$PREFIX/include/unicode"
  cp -R "$from/include/unicode" "$PREFIX/include/"
  install -m 0644 "$from/lib/libsicuuc.a" "$PREFIX/lib/libicuuc.a"
  install -m 0644 "$from/bin/sicudt.a" "$PREFIX/lib/libicudt.a"

  # Without U_STATIC_IMPLEMENTATION the headers declare every function dllimport; this prefix
  # holds the static libraries only, so the configuration header says so for every user.
  sed -i 's|^#define __UCONFIG_H__$|&\n\n/* These are static libraries: no dllimport. */\n#ifndef U_STATIC_IMPLEMENTATION\n#define U_STATIC_IMPLEMENTATION\n#endif|' \
    "$PREFIX/include/unicode/uconfig.h"
  grep -q '^#define U_STATIC_IMPLEMENTATION$' "$PREFIX/include/unicode/uconfig.h"
  sed 's|^Cflags: -I${includedir}$|Cflags: -I${includedir} -DU_STATIC_IMPLEMENTATION|' \
    "$from/lib/pkgconfig/icu-uc.pc" >"$PREFIX/lib/pkgconfig/icu-uc.pc"
}
