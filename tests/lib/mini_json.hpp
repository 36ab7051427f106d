// A small JSON reader for the web-platform conformance data files read by
// these tests. The program's own JSON reader (lib/json.hpp) refuses lone
// UTF-16 surrogate escapes, as command input must; these files use them on
// purpose ("a\ud900z"). Here such an escape becomes U+FFFD, which is what
// converting the string to UTF-8 for the URL parser does.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/text.hpp"

namespace pellark::testing {

// Holds one parsed value as a tagged record: kind says which of b, num, str, items or members is
// meaningful, and the others stay at their defaults.
struct Json {
  // kind defaults to null, so a default Json is the null value returned for missing keys.
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Json> items;
  // Members stay in document order as pairs, and repeated names are all kept.
  std::vector<std::pair<std::string, Json>> members;

  // The linear search returns the first member with the name, so with repeated names the earlier
  // value is found.
  const Json* find(const std::string& key) const {
    for (const auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
  // A missing key gives a reference to one shared static null Json rather than throwing, so
  // lookups can chain and end in is_null().
  const Json& operator[](const std::string& key) const {
    static const Json none;
    const Json* v = find(key);
    return v ? *v : none;
  }
  bool is_null() const { return kind == null; }
};

// A recursive-descent reader over the whole text held in s_, with i_ as the read position. read()
// is the entry point, and the errors it checks are thrown as std::runtime_error.
class JsonReader {
 public:
  explicit JsonReader(std::string text) : s_(std::move(text)) {}
  Json read() {
    Json v = value();
    ws();
    // After the top value only white space may remain.
    if (i_ != s_.size()) throw std::runtime_error("trailing data");
    return v;
  }

 private:
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  Json value() {
    ws();
    if (i_ >= s_.size()) throw std::runtime_error("unexpected end");
    Json v;
    const char c = s_[i_];
    if (c == '{') {
      v.kind = Json::object;
      ++i_;
      ws();
      if (s_[i_] == '}') {
        ++i_;
        return v;
      }
      while (true) {
        ws();
        std::string key = string_body();
        ws();
        expect(':');
        v.members.emplace_back(std::move(key), value());
        ws();
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::array;
      ++i_;
      ws();
      if (s_[i_] == ']') {
        ++i_;
        return v;
      }
      while (true) {
        v.items.push_back(value());
        ws();
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::string;
      v.str = string_body();
      return v;
    }
    if (s_.compare(i_, 4, "true") == 0) {
      i_ += 4;
      v.kind = Json::boolean;
      v.b = true;
      return v;
    }
    if (s_.compare(i_, 5, "false") == 0) {
      i_ += 5;
      v.kind = Json::boolean;
      return v;
    }
    if (s_.compare(i_, 4, "null") == 0) {
      i_ += 4;
      return v;
    }
    std::size_t used = 0;
    v.kind = Json::number;
    // std::stod reads at most 32 characters and reports in used how many formed the number. It
    // throws when none do, which is how an unknown token fails.
    v.num = std::stod(s_.substr(i_, 32), &used);
    i_ += used;
    return v;
  }
  void expect(char c) {
    if (i_ >= s_.size() || s_[i_] != c) throw std::runtime_error(std::string("expected ") + c);
    ++i_;
  }
  unsigned hex4() {
    // Takes the next four characters as a base-16 code unit and advances past them.
    unsigned v = std::stoul(s_.substr(i_, 4), nullptr, 16);
    i_ += 4;
    return v;
  }
  std::string string_body() {
    expect('"');
    std::string out;
    while (true) {
      if (i_ >= s_.size()) throw std::runtime_error("unterminated string");
      const char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = s_[i_++];
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
            const std::size_t save = i_;
            i_ += 2;
            const unsigned lo = hex4();
            if (lo >= 0xDC00 && lo <= 0xDFFF)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            else
              i_ = save;
          }
          // Any surrogate still unpaired, whether high or low, is replaced before encoding.
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          out.push_back(e);
      }
    }
  }
  std::string s_;
  std::size_t i_ = 0;
};

// Reads the file in binary mode so its bytes reach the reader unchanged, then parses the whole
// text. A failure to open and any parse error both throw.
inline Json read_json_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return JsonReader(ss.str()).read();
}

}  // namespace pellark::testing
