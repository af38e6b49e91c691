# OpenSSL, static, only for the test peers' TLS (the launcher itself uses Windows' own crypto and TLS).
KL_DEP_SOURCE=openssl

kl_dep_build() {
  ./Configure mingw64 no-shared no-tests --prefix="$PREFIX" --libdir=lib \
    CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" AR="$HOST-ar" RANLIB="$HOST-ranlib" RC="$HOST-windres"
  make -j"$JOBS" build_libs
  make install_dev
  kl_pc_static "$PREFIX"/lib/pkgconfig/{libcrypto,libssl,openssl}.pc
}
