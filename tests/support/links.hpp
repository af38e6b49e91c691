// Symbolic links in tests. MinGW's std::filesystem makes none on Windows (and
// wine's CreateSymbolicLinkW reports success without making one), so there a
// case that needs a link is skipped; elsewhere a failure to make one fails it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#define KL_LINK_OR_SKIP(make, target, link)                                               \
  do {                                                                                    \
    std::error_code kl_link_error;                                                        \
    std::filesystem::make(target, link, kl_link_error);                                   \
    if (kl_link_error) GTEST_SKIP() << "no symbolic links here: " << kl_link_error.message(); \
  } while (false)
#else
#define KL_LINK_OR_SKIP(make, target, link) std::filesystem::make(target, link)
#endif

// A symbolic link to a file, or the case is skipped where none can be made.
#define KL_SYMLINK_OR_SKIP(target, link) KL_LINK_OR_SKIP(create_symlink, target, link)
// A symbolic link to a folder, likewise.
#define KL_DIRECTORY_SYMLINK_OR_SKIP(target, link) KL_LINK_OR_SKIP(create_directory_symlink, target, link)
