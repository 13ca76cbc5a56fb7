// Scanners that pick pieces out of markup and list texts: the tags of a text
// and the values of their attributes, a quoted value after a key, the
// top-level brace groups of a bracketed list.
//
// Every scan is bounded by the length it is given: a '<', '{' or quote that
// never closes ends the scan; nothing is read past the last given character.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "util/jx_types.h"

// A tag's text and the offset of the tag in its document; offsets found
// inside the text are reported with the base added.
struct tag_record {
  std::string m_text;
  uint32 m_base = 0;
};

// Result of find_tag_attribute: the value, the offset of its '=' (base
// included) and its length (from just after the '=' through the value's last
// character: blanks before it and the quotes of a quoted value counted).
class attribute_match {
 public:
  // The value text, the low and high words of the offset and the length.
  attribute_match(const std::string& text, uint32 offset_low, uint32 offset_high, ulong64 length);
  // Empties the texts and zeroes the bytes, the offset and the length.
  void reset();

  std::string m_value;
  std::string m_extra1;
  std::string m_extra2;
  byte m_extra_bytes[16];
  ulong64 m_offset;
  ulong64 m_length;
};

// Every '<' to '>' span, '<' and '>' included, appended to list (not emptied
// first). A '<' inside an open tag is an ordinary character; a '>' outside a
// tag appends an empty item. False for a null pointer or n <= 0; otherwise
// true when the list is not empty.
bool collect_tags(const char* p, int n, std::vector<std::string>& list);
// The same as records; each base is the offset in p of the tag's '<' (of the
// '>' for an empty item).
bool collect_tag_records(const char* p, int n, std::vector<tag_record>& list);

// Looks in the first n characters of the tag text (at most its size) for
// the name (ASCII case ignored, first match only, also inside a longer word),
// then its '=', blanks, and a quoted value (the same quote closes it; CR and
// LF inside are dropped) or an unquoted one (up to a blank or CR). False for
// a null name or one over 256 characters, a name not shorter than n, no name,
// no '=', or a value that runs past the n characters (the value gathered so
// far stays in match).
bool find_tag_attribute(const tag_record& record, unsigned n, const char* name, attribute_match& match);
// The same over the first n characters of a buffer; only the value is given.
bool find_tag_attribute_in_buffer(const char* p, unsigned n, const char* name, std::string& value);

// Within the first n characters (a zero byte ends the text earlier): the key
// (case kept), the first '=' after it, and the text between the next two
// double quotes into out. False (out empty) for a null pointer or key, n <= 0,
// or when any of them is missing.
bool find_quoted_value(const char* p, int n, const char* key, std::string& out);

// The k-th (from 1) attribute of the tag at p (size characters, a zero byte
// ends it earlier): its name without blanks and its double-quoted value.
// The tag must start with '<' and a non-blank, end with '>' within size, and
// hold k '=' before its '>'. Earlier attributes must have quoted values.
bool tag_attribute_at(const char* p, int size, int k, std::string& name, std::string& value);

// The top-level "{...}" groups of a bracketed list "[{...},{...}]", braces
// nested inside a group kept in it; a group that never closes is dropped. A
// text without '[' (or whose first '{' stands before its first '[') is the one
// item; a '[' without any '{' gives none. True when the list is not empty.
bool split_brace_groups(const void* owner, std::list<std::string>& list, const std::string& text);
