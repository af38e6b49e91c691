# GLFW 3.3, static (libglfw3.a), with its CMake package (target glfw) and pkg-config file.
KL_DEP_SOURCE=glfw3

kl_dep_build() {
  kl_cmake_install -DGLFW_BUILD_DOCS=OFF -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_INSTALL=ON

  # On Windows the exported target names no system library, yet the static archive needs GDI
  # (pixel formats, SwapBuffers); opengl32 itself is loaded at run time.
  local config=$PREFIX/lib/cmake/glfw3/glfw3Config.cmake
  if ! grep -q 'gdi32' "$config"; then
    printf '%s\n' 'set_property(TARGET glfw APPEND PROPERTY INTERFACE_LINK_LIBRARIES gdi32)' >>"$config"
  fi
}
