// A data file the tests write and the repository keeps: the test fails when
// the committed copy differs from what the code makes now, and rewrites it
// when the named environment variable is set. Plain functions, no state.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace pellark::test {

// Checks `path` against `text`; with `rewrite_variable` set, writes `text`
// there and skips. `stale_hint` says what changed and how to rewrite it.
inline void expect_committed_file(const std::string& path, const std::string& text, const char* rewrite_variable,
                                  const std::string& stale_hint) {
  if (std::getenv(rewrite_variable) != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << path;
  std::stringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), text) << path << " is stale: " << stale_hint;
}

}  // namespace pellark::test
