# GoogleTest and GoogleMock, static, from the host's sources in /usr/src/googletest.
KL_DEP_SOURCE=
KL_DEP_HOST_PACKAGES="googletest"

kl_dep_build() {
  cp -r /usr/src/googletest/. "$WORK/src"
  cd "$WORK/src"
  kl_cmake_install -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF -Dgmock_build_tests=OFF
}
