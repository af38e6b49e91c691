# {fmt}, static, with its CMake package (fmt::fmt) and pkg-config file.
KL_DEP_SOURCE=fmtlib

kl_dep_build() {
  kl_cmake_install -DFMT_TEST=OFF -DFMT_DOC=OFF -DFMT_INSTALL=ON
}
