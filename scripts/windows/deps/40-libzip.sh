# libzip, static, deflate through zlib only; no tools, tests or documentation.
# Its headers import from a DLL unless ZIP_STATIC is defined: libzip.pc gives it to consumers.
KL_DEP_SOURCE=libzip

kl_dep_build() {
  kl_cmake_install -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  local pc=$PREFIX/lib/pkgconfig/libzip.pc
  kl_pc_static "$pc"
  sed -i '/^Cflags:/ s/$/ -DZIP_STATIC/' "$pc"
}
