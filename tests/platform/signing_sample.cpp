// A small program that the Windows build signs at build time for the update
// signature tests and the install tests (tests/update). The table gives it
// enough signed bytes to change one of, and makes it larger than the smallest
// build an update may be.
#include <cstdio>

namespace {
volatile unsigned char filler[1'200'000] = {1};
}

int main() { return filler[0] == 1 ? 0 : 1; }
