// A quick test of whether a text is one well-formed JSON object, for text
// that is passed on as it stands instead of being read into a record (a
// stored crawl row answered as it was stored).
// Thread-safety: any thread; each thread keeps a parser of its own.
#pragma once

#include <string>
#include <string_view>

namespace pellark {

// Appends `text` to `out` when it is one well-formed JSON object (white
// space around it allowed, valid UTF-8) and answers whether it did;
// otherwise `out` is left as it was. The text is checked where it lands in
// `out`, so nothing is copied twice; over a gigabyte a second.
bool append_json_object(std::string& out, std::string_view text);

}  // namespace pellark
