# libwebp, static: the decoder/encoder library only (the launcher decodes with webp/decode.h); no
# tools and no mux library.
KL_DEP_SOURCE=libwebp

kl_dep_build() {
  kl_cmake_install -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_WEBP_JS=OFF
  kl_pc_static "$PREFIX"/lib/pkgconfig/libwebp*.pc
}
