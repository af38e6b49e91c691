# OpenSSL, static, only for the test peers' TLS (the launcher itself uses Windows' own crypto and TLS).
#
# The test peers serve TLS with an EC or RSA certificate they make themselves, hash with SHA-1/2 and
# MD5, sign with Ed25519 and HMAC: everything else (engines, the legacy provider, old and national
# ciphers, DTLS, CMS, time stamps, OCSP, certificate transparency, CMP) is left out, and only the two
# libraries are built, not the command-line program's support library.
KL_DEP_SOURCE=openssl

kl_dep_build() {
  local unused=(engine legacy comp ssl3 dtls srp srtp sctp cms ts ocsp ct cmp
    idea mdc2 rc2 rc4 rc5 camellia seed bf cast md4 whirlpool sm2 sm3 sm4 aria siphash gost)
  ./Configure mingw64 no-shared no-tests "${unused[@]/#/no-}" --prefix="$PREFIX" --libdir=lib \
    CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" AR="$HOST-ar" RANLIB="$HOST-ranlib" RC="$HOST-windres" \
    CFLAGS=-O2
  # LIBS names what build_libs makes (and the .pc files wait for): just the two installed libraries.
  make -j"$JOBS" build_libs LIBS="libcrypto.a libssl.a"
  make install_dev LIBS="libcrypto.a libssl.a"
  kl_pc_static "$PREFIX"/lib/pkgconfig/{libcrypto,libssl,openssl}.pc
}
