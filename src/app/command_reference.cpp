/*
 * Writes the Markdown reference of every command: a fixed introduction, with the names of the
 * turn-taking commands spliced into its text, then one table for command_table() and another for
 * shell_table(). append_rows turns each entry into a row of name, mode and argument keys, in table
 * order, so the output follows the tables exactly.
 */
#include "app/command_reference.hpp"

#include "app/command.hpp"
#include "app/shell_commands.hpp"

namespace pellark {

namespace {

constexpr const char* TABLE_HEAD =
    "| command | mode | arguments |\n"
    "|---|---|---|\n";

// One row per command: its name, its mode and its argument keys.
void append_rows(std::string& out, const std::vector<CommandEntry>& table) {
  out += TABLE_HEAD;
  for (const auto& entry : table) {
    out += "| `";
    out += entry.name;
    out += "` | ";
    // Any mode other than kNow is written "task", the enum's only other value.
    out += entry.mode == CommandMode::kNow ? "now" : "task";
    out += " | ";
    bool first = true;
    for (std::string_view key : entry.keys) {
      if (!first) out += ", ";
      first = false;
      out += '`';
      out += key;
      out += '`';
    }
    // A command with no argument keys leaves `first` true, so its cell gets a dash rather than
    // staying empty.
    if (first) out += "—";
    out += " |\n";
  }
}

// The commands whose calls take turns, as "`a`, `b` and `c`".
std::string turn_taking_commands() {
  std::vector<std::string_view> names;
  for (const auto& entry : command_table())
    if (entry.turn_key) names.push_back(entry.name);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // For three names, i=1 adds ", " and i=2 adds " and "; one name gets no separator, and no
    // turn-taking command leaves the text empty.
    if (i) out += i + 1 == names.size() ? " and " : ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

}  // namespace

std::string command_reference_markdown() {
  std::string out =
      "# Commands\n\n"
      "Generated from the command tables (`pellark --commands` prints it; a test fails when this file\n"
      "differs). Call one with `POST /invoke/{command}`, a JSON object of its arguments as the body and\n"
      "`Authorization: Bearer TOKEN`. Mode \"now\" commands run one at a time in arrival order; each\n"
      "\"task\" command runs on a thread of its own, any number at once, except that the calls of one\n"
      "project to " +
      turn_taking_commands() +
      "\n"
      "run one at a time in the order they arrive. Arguments are camelCase keys; an optional argument may\n"
      "be left out or null.\n\n";
  append_rows(out, command_table());
  out +=
      "\n## The desktop window's own commands\n\n"
      "The window's page may also call these through its message handler (never over HTTP: the\n"
      "headless host answers none of them), with the same modes.\n\n";
  append_rows(out, shell_table());
  return out;
}

}  // namespace pellark
