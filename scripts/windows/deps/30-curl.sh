# libcurl, static, HTTP and HTTPS only, TLS through Windows' own Schannel, with zlib.
# Consumers must compile with CURL_STATICLIB: the CMake package and libcurl.pc carry it.
KL_DEP_SOURCE=curl

kl_dep_build() {
  kl_cmake_install -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  local pc=$PREFIX/lib/pkgconfig/libcurl.pc
  kl_pc_static "$pc"
  grep -q CURL_STATICLIB "$pc" || sed -i '/^Cflags:/ s/$/ -DCURL_STATICLIB/' "$pc"
  grep -q CURL_STATICLIB "$PREFIX/lib/cmake/CURL/CURLTargets.cmake"
}
