// A small program that the Windows build signs at build time for the update
// signature tests. The table gives it enough signed bytes to change one of.
#include <cstdio>

namespace {
volatile unsigned char filler[300000] = {1};
}

int main() { return filler[0] == 1 ? 0 : 1; }
