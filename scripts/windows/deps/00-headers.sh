# Header-only libraries: nlohmann/json, toml++, Asio and stb from the host's packages, cpp-httplib
# (test peers only) from its source package, because the host ships it split into a shared library.
KL_DEP_SOURCE=cpp-httplib
KL_DEP_HOST_PACKAGES="nlohmann-json3-dev libtomlplusplus-dev libasio-dev libstb-dev"

kl_dep_build() {
  local inc=$PREFIX/include pc=$PREFIX/lib/pkgconfig
  cp -r /usr/include/nlohmann /usr/include/toml++ /usr/include/asio /usr/include/asio.hpp /usr/include/stb "$inc/"
  cp httplib.h "$inc/"

  mkdir -p "$PREFIX/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"   # relocatable: paths relative to the file

  # stb has no library for Windows: build the parts the launcher and Dear ImGui use, as Debian does.
  local part
  for part in image image_write image_resize rect_pack truetype; do
    # truetype's packing functions share stbrp_context/stbrp_rect with the real rect_pack (Dear
    # ImGui packs through both); without it included first, truetype compiles its own incompatible stand-in.
    { [ "$part" != truetype ] || echo '#include "stb_rect_pack.h"'
      printf '#define STB_%s_IMPLEMENTATION\n#include "stb_%s.h"\n' "${part^^}" "$part"; } >"$WORK/stb_$part.c"
    "$HOST-gcc-posix" -O2 -I"$inc/stb" -c "$WORK/stb_$part.c" -o "$WORK/stb_$part.o"
  done
  rm -f "$PREFIX/lib/libstb.a"
  "$HOST-ar" rcs "$PREFIX/lib/libstb.a" "$WORK"/stb_*.o

  cat >"$pc/nlohmann_json.pc" <<PC
prefix=$PREFIX
Name: nlohmann_json
Description: JSON for Modern C++
Version: $(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')
Cflags: -I\${prefix}/include
PC
  cat >"$pc/tomlplusplus.pc" <<PC
prefix=$PREFIX
Name: tomlplusplus
Description: TOML parser and serializer for C++ (header-only)
Version: $(dpkg-query -W -f='${Version}' libtomlplusplus-dev | sed 's/-.*//')
Cflags: -I\${prefix}/include
PC
  cat >"$pc/stb.pc" <<PC
prefix=$PREFIX
Name: stb
Description: single-file image libraries (image, image_write, image_resize, rect_pack, truetype)
Version: 0.0
Libs: -L\${prefix}/lib -lstb
Cflags: -I\${prefix}/include/stb
PC
  cat >"$pc/cpp-httplib.pc" <<PC
prefix=$PREFIX
Name: cpp-httplib
Description: C++ HTTP/HTTPS server and client library (header-only)
Version: $(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' httplib.h)
Requires: openssl zlib
Libs: -lws2_32 -lcrypt32
Cflags: -I\${prefix}/include -DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT
PC
}
