// Decoding response bodies to UTF-8 text the way browsers do: the Encoding
// Standard's labels (with its own mapping: "latin1" and "ascii" mean
// windows-1252, "gb2312" means GBK, ...), a byte-order mark beating the label,
// UTF-8 for a missing or unknown label, malformed input replaced by U+FFFD.
// ICU's converters do the work behind the label table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellark {

// The Encoding Standard name for a label ("UTF-8", "windows-1252", ...), after
// trimming ASCII white space and ignoring ASCII case; nullopt for an unknown
// label.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The `charset` parameter of a Content-Type value parsed as a MIME type;
// nullopt when the value is not a valid MIME type or has no such parameter.
std::optional<std::string> mime_charset(std::string_view content_type);

// Decodes `bytes` in the named encoding (a name from encoding_for_label).
// No byte-order mark handling; malformed input becomes U+FFFD.
std::string decode_as(std::string_view bytes, std::string_view encoding);

// The Encoding Standard's "decode": a UTF-8, UTF-16LE or UTF-16BE byte-order
// mark selects the encoding and is dropped; otherwise the Content-Type's
// charset label; otherwise (no header, no charset, unknown label) UTF-8.
std::string decode_body(std::string_view bytes, std::string_view content_type);
// The same, taking the bytes: when they are to be read as UTF-8 and already
// are valid UTF-8, they are returned as they are (a UTF-8 byte-order mark
// removed in place), without a second copy of the body.
std::string decode_body(std::string&& bytes, std::string_view content_type);

// True when `bytes` is well-formed UTF-8 (what append_utf8_lossy copies
// unchanged).
bool is_valid_utf8(std::string_view bytes);

// Appends `bytes` as UTF-8, every malformed sequence replaced by U+FFFD
// (maximal subparts, as the Encoding Standard's UTF-8 decoder does).
void append_utf8_lossy(std::string& out, std::string_view bytes);

}  // namespace pellark
