// The command reference (docs/COMMANDS.md) generated from the command table,
// so the document cannot drift from what the dispatcher accepts.
// Thread-safety: pure; safe from any thread.
#pragma once

#include <string>

namespace pellark {

// Markdown: one row per command in table order, with its mode and its JSON
// argument keys in decoding order.
std::string command_reference_markdown();

}  // namespace pellark
