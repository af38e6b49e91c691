# libjpeg-turbo, static: the libjpeg API only (the launcher decodes JPEG with jpeglib.h); no
# TurboJPEG library. SIMD needs nasm on the host; the launcher decodes a few pictures at a time,
# so the plain C paths are enough.
KL_DEP_SOURCE=libjpeg-turbo

kl_dep_build() {
  kl_cmake_install -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF
  kl_pc_static "$PREFIX"/lib/pkgconfig/libjpeg.pc
}
