# zlib: Debian ships it built for MinGW; only the static library and headers are copied into
# the prefix, so nothing can pick the DLL import library instead.
KL_DEP_SOURCE=
KL_DEP_HOST_PACKAGES="libz-mingw-w64-dev"

kl_dep_build() {
  local from=/usr/$HOST
  cp "$from/include/zlib.h" "$from/include/zconf.h" "$PREFIX/include/"
  cp "$from/lib/libz.a" "$PREFIX/lib/"
  cat >"$PREFIX/lib/pkgconfig/zlib.pc" <<PC
prefix=$PREFIX
Name: zlib
Description: zlib compression library
Version: $(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$from/include/zlib.h")
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
PC
}
