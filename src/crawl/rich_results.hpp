// Structured-data (JSON-LD) checks against the schema.org rich-result rules.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/html_document.hpp"
#include "lib/json.hpp"

namespace pellark {

// Appends "{label} missing required property: {name}" for each name that is
// not present on the node.
void require_schema_properties(const JsonValue& node, std::string_view label,
                               std::initializer_list<std::string_view> names, std::vector<std::string>& issues);
// Appends "{label} requires at least one of: {names}" when none is present.
void require_any_schema_property(const JsonValue& node, std::string_view label,
                                 std::initializer_list<std::string_view> names, std::vector<std::string>& issues);

// Checks one JSON-LD value (a node or an array of nodes) and its nested
// nodes; `top_level` is set for a script's whole value and enables the
// @context check. Never fails.
void validate_rich_result_node_inner(const JsonValue& value, std::vector<std::string>& issues, bool top_level);

// Every script[type='application/ld+json'] of the page in document order:
// its text parsed as JSON ("Invalid JSON-LD syntax" when that fails) and
// checked with the top-level flag set.
void validate_json_ld_blocks(const HtmlDocument& doc, std::vector<std::string>& issues);

}  // namespace pellark
