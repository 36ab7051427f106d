// A quick test of whether a text is one well-formed JSON object or array,
// for text that is passed on as it stands instead of being read into a
// record (a stored crawl row answered as it was stored).
//
// It is the first half of the rule every reader of stored rows applies to
// tell a damaged text from a sound one, whether it parses the row or passes
// it on (the other half, that an array reads as a row, is the store's):
// invalid UTF-8, a text cut short and any value that is neither an object nor
// an array are damaged.
// So is an escaped lone surrogate ("\ud800" without its pair): JSON's
// grammar allows it, but no UTF-8 text can hold the character it names, this
// program never writes one, and its own reader refuses it; a row that holds
// one did not come from here and is left out like any other damaged row.
// Thread-safety: any thread; each thread keeps a parser of its own.
#pragma once

#include <string>
#include <string_view>

namespace pellark {

// What a text is by this rule.
enum class JsonShape { kDamaged, kObject, kArray };

// Appends `text` to `out` when it is one well-formed JSON object or array
// (white space around it allowed, valid UTF-8) and answers which; when
// damaged, `out` is left as it was. The text is checked where it lands in
// `out`, so nothing is copied twice; over a gigabyte a second.
JsonShape append_json_value(std::string& out, std::string_view text);

// Appends `text` to `out` when it is one well-formed JSON object and answers
// whether it did; otherwise `out` is left as it was.
bool append_json_object(std::string& out, std::string_view text);

// What `text` is by the same rule, for a reader that keeps the text where
// it is (it is checked in a buffer of this thread's own).
JsonShape json_shape(std::string_view text);

}  // namespace pellark
