# Turns a binary file into a C++ source that pulls its bytes in with the
# assembler's .incbin (fast even for fonts of several megabytes):
#   -DIN=file -DOUT=file.cpp -DSYMBOL=name
# Defines `const unsigned char SYMBOL[]` and `const std::size_t SYMBOL_size`.
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "Embedded file missing: ${IN}")
endif()
file(SIZE "${IN}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "Embedded file is empty or unreadable: ${IN}")
endif()
file(READ "${IN}" probe LIMIT 1 HEX)  # fails the build with a message when unreadable
file(TO_CMAKE_PATH "${IN}" in_path)
file(WRITE "${OUT}.tmp" "#include <cstddef>
#if defined(_WIN32)
#define KL_RODATA \".section .rdata,\\\"dr\\\"\\n\"
#else
#define KL_RODATA \".section .rodata\\n\"
#endif
__asm__(KL_RODATA
        \".balign 16\\n\"
        \".globl ${SYMBOL}\\n\"
        \"${SYMBOL}:\\n\"
        \".incbin \\\"${in_path}\\\"\\n\"
        \".byte 0\\n\"
        \".text\\n\");
extern const std::size_t ${SYMBOL}_size = ${size};
")
file(RENAME "${OUT}.tmp" "${OUT}")
