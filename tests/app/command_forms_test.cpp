// The JSON form of every command, written to tests/data/command_forms.json:
// its argument keys in decoding order, each with the kind of value the core
// reads there, and the kind of its answer, all taken from the implementing
// functions' types. The page's test (ui/src/api/command_types.test.ts) holds
// ui/src/api/command_types.ts to that file, so a command whose arguments or
// answer change here fails one of the two tests until both sides agree.
// PELLARK_COMMAND_FORMS=1 rewrites the file.
#include <gtest/gtest.h>

#include <string>

#include "../support/committed_file.hpp"
#include "app/command.hpp"
#include "lib/json.hpp"

namespace pellark {
namespace {

const std::string FORMS_FILE = std::string(PELLARK_TEST_DATA_DIR) + "/command_forms.json";

// One command a line, for a readable diff.
std::string forms_text() {
  std::string out = "{\n";
  const auto& table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CommandEntry& entry = table[i];
    const CommandForm form = entry.form();
    out += "  ";
    write_json_string(out, entry.name);
    out += ": {\"args\": {";
    for (std::size_t k = 0; k < entry.keys.size(); ++k) {
      if (k > 0) out += ", ";
      write_json_string(out, entry.keys[k]);
      out += ": ";
      write_json_string(out, form.args.at(k));
    }
    out += "}, \"answer\": ";
    write_json_string(out, form.answer);
    out += i + 1 < table.size() ? "},\n" : "}\n";
  }
  return out + "}\n";
}

TEST(CommandForms, CommittedFileIsCurrent) {
  const std::string text = forms_text();
  test::expect_committed_file(FORMS_FILE, text, "PELLARK_COMMAND_FORMS",
                              "a command's arguments or answer changed. Rewrite it (PELLARK_COMMAND_FORMS=1 "
                              "test_app --gtest_filter='CommandForms.*'), then make ui/src/api/command_types.ts "
                              "agree (ui/src/api/command_types.test.ts).");
}

}  // namespace
}  // namespace pellark
