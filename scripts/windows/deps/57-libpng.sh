# libpng, static: the library only (the launcher decodes PNG with png.h); no tools and no tests.
KL_DEP_SOURCE=libpng1.6

kl_dep_build() {
  kl_cmake_install -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
  kl_pc_static "$PREFIX"/lib/pkgconfig/libpng*.pc
}
