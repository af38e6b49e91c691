# Dear ImGui 1.86 as Debian ships it: one static libimgui.a with the core, imgui_stdlib and the
# GLFW and OpenGL3 backends, headers under include/imgui, and an imgui.pc.
KL_DEP_SOURCE=imgui

kl_dep_build() {
  local obj=$WORK/obj inc=$PREFIX/include/imgui version=1.86
  mkdir -p "$obj" "$inc/backends" "$PREFIX/lib/pkgconfig"
  [ -e "$PREFIX/include/stb/stb_truetype.h" ] || { echo "90-imgui: no stb in $PREFIX (00-headers puts it there)"; return 1; }

  # The defines are Debian's (its Makefile): stb's truetype and rect-pack come from the separate
  # stb library (00-headers), and the OpenGL3 backend keeps its own GL loader.
  cat >"$obj/flags" <<FLAGS
-O2 -Wall -I. -I$PREFIX/include
-DIMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION
-DIMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>
-DIMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION
-DIMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>
FLAGS
  local sources=(imgui.cpp imgui_demo.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
    misc/cpp/imgui_stdlib.cpp backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp)
  printf '%s\n' "${sources[@]}" | xargs -P "$JOBS" -I{} \
    sh -c 'exec "$0" "@$1/flags" -c "$2" -o "$1/$(basename "$2" .cpp).o"' "$HOST-g++-posix" "$obj" {}
  rm -f "$obj/libimgui.a"
  "$HOST-ar" rcs "$obj/libimgui.a" "$obj"/*.o
  install -m 0644 "$obj/libimgui.a" "$PREFIX/lib/"

  install -m 0644 imgui.h imconfig.h imgui_internal.h imstb_rectpack.h imstb_textedit.h imstb_truetype.h \
    misc/cpp/imgui_stdlib.h "$inc/"
  install -m 0644 backends/imgui_impl_glfw.h backends/imgui_impl_opengl3.h backends/imgui_impl_opengl3_loader.h \
    "$inc/backends/"

  # The GLFW backend inside the archive needs GLFW after it on a static link line.
  sed -e "s|@prefix@|$PREFIX|; s|@libdir@|lib|; s|@includedir@|include/imgui|; s|@version@|$version|" \
    -e 's|^Libs:.*|Libs: -L${libdir} -limgui -lglfw3 -lgdi32|' -e '/^Libs.private:/d' \
    imgui.pc.in >"$PREFIX/lib/pkgconfig/imgui.pc"
}
