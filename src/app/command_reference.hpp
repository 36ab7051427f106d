// The command reference (docs/COMMANDS.md) generated from the command tables,
// so the document cannot drift from what the dispatcher accepts.
// Thread-safety: pure; safe from any thread.
#pragma once

#include <string>

namespace pellark {

// Markdown: one row per command in table order, with its mode and its JSON
// argument keys in decoding order; the command surface first, then the
// desktop window's own commands.
std::string command_reference_markdown();

}  // namespace pellark
