# oneTBB, static (libtbb12.a), with its CMake package (TBB::tbb).
KL_DEP_SOURCE=onetbb

kl_dep_build() {
  # TBB_STRICT would turn MinGW's warnings into errors; IPO would put LTO objects into the archive,
  # which only link with the same compiler's plugin. No scalable allocator: the launcher links TBB::tbb
  # alone, and its proxy replaces the C runtime's allocator, meant for the DLL build.
  kl_cmake_install -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBB4PY_BUILD=OFF \
    -DTBB_ENABLE_IPO=OFF -DTBBMALLOC_BUILD=OFF -DTBBMALLOC_PROXY_BUILD=OFF -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON

  # The installed targets link Threads::Threads but the package file never looks for it.
  local config=$PREFIX/lib/cmake/TBB/TBBConfig.cmake
  if ! grep -q 'find_dependency(Threads)' "$config"; then
    { printf 'include(CMakeFindDependencyMacro)\nfind_dependency(Threads)\n'; cat "$config"; } >"$config.new"
    mv "$config.new" "$config"
  fi
}
