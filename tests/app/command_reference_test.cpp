/*
 * Holds docs/COMMANDS.md to the reference text built from the command tables, then checks that
 * each command of both the core table and the window's shell table has a row naming its mode,
 * "now" or "task".
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/command.hpp"
#include "app/command_reference.hpp"
#include "app/shell_commands.hpp"

namespace pellark {
namespace {

TEST(CommandReference, DocumentMatchesTheCommandTable) {
  std::string expected = command_reference_markdown();
  std::ifstream in(std::string(PELLARK_SOURCE_DIR) + "/docs/COMMANDS.md", std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  if (stored.str() != expected) {
    // On a mismatch the generated text is written to COMMANDS.md in the working directory, so the
    // failed run leaves the expected document beside the test for comparison.
    std::ofstream("COMMANDS.md", std::ios::binary) << expected;
    FAIL() << "docs/COMMANDS.md is out of date: regenerate it with `pellark --commands > docs/COMMANDS.md`";
  }
  // Every command appears, with its mode: the window's own ones too.
  for (const auto* table : {&command_table(), &shell_table()})
    for (const auto& entry : *table)
      EXPECT_NE(
          expected.find("| `" + std::string(entry.name) + "` | " + (entry.mode == CommandMode::kNow ? "now" : "task")),
          std::string::npos)
          << entry.name;
}

}  // namespace
}  // namespace pellark
