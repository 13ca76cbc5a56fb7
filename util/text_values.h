// Named values out of JSON-like text, URL queries and '%' templates, and
// text in parentheses, found by scanning for fixed character sequences (no
// parser).
#pragma once

#include <map>
#include <string>
#include <vector>

// One slot per key, in key order: the value after "key": (key case ignored,
// the value's own case kept), ending at the first comma followed by a double
// quote, else at a comma outside a quoted value, else at the first '}';
// trimmed and unquoted. A key not found leaves its slot empty. False for an
// empty text or key list.
bool json_field_values(std::vector<std::string>& out, const std::vector<std::string>& keys, const std::string& text);
// One slot per key: for "key": [ ... {...} ] the text from the key's
// opening quote up to the ']', unquoted. True when a slot was filled.
bool json_array_values(std::vector<std::string>& out, const std::vector<std::string>& keys, const std::string& text);
// The key/value pairs of the query after the first '?' of the percent-
// decoded URL (items split at '&' and trimmed; an item without '=' is a key
// with an empty value). True when there is a key.
bool url_query_pairs(std::vector<std::string>& keys, std::vector<std::string>& values, const std::string& url);
// Cuts a template into pieces: the text before the first '%', then each
// directive ("%1".."%99" without zeros as positional pieces, '%' and one other
// character as a conversion piece) and the text after it. positional maps a
// number and conversions a character to the index of its first piece. A '%'
// ending the template is dropped. False for an empty template.
bool parse_percent_template(std::vector<std::string>& pieces, std::map<int, int>& positional,
                            std::map<char, int>& conversions, const std::string& tmpl);
// The text between the first '(' and the last ')'; true when not empty.
bool text_in_parentheses(const std::string& text, std::string& out);
// The text without each '(' and the first ')' after it (no nesting:
// "a(b(c)d)e" gives "ad)e"); out is the text when nothing is removed. True
// when a pair was removed.
bool remove_parenthesized(const std::string& text, std::string& out);
