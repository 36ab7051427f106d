// A quick test of whether a text is one well-formed JSON object, for text
// that is passed on as it stands instead of being read into a record (a
// stored crawl row answered as it was stored).
//
// It is the one rule every reader of stored rows applies to tell a damaged
// text from a sound one, whether it parses the row or passes it on: invalid
// UTF-8, a text cut short and any value that is not an object are damaged.
// So is an escaped lone surrogate ("\ud800" without its pair): JSON's
// grammar allows it, but no UTF-8 text can hold the character it names, this
// program never writes one, and its own reader refuses it; a row that holds
// one did not come from here and is left out like any other damaged row.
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

// Whether `text` is one well-formed JSON object by the same rule, for a
// reader that keeps the text where it is (it is checked in a buffer of this
// thread's own).
bool is_json_object(std::string_view text);

}  // namespace pellark
