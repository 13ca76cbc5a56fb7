// Scanning HTML without a parser: splitting it into text runs and tags,
// tidying tags, reading link targets, cutting or removing named elements.
// Every operation scans for fixed character sequences, within the given
// length only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"

// Appends, in document order, the text runs and whole tags of the n bytes.
// "<?" and "<%" blocks are one item up to "?>" / "%>" (a "</" inside ends
// the block early); the contents of pre and script elements stay text up to
// the next "</". Text after the last tag is not added. With trim, text runs
// are trimmed and empty ones left out; without, empty runs are kept (text
// before a "<?" or "<%" is always added). True when the list is not empty.
bool html_tokenize(const char* p, size_t n, std::vector<std::string>& list, bool trim);
// The same over UTF-16LE text of byte_count bytes (no trimming).
bool html_tokenize_utf16(const void* p, size_t byte_count, std::vector<std::wstring>& list);

// Tidies every tag item (not "<?" or "<%" blocks): outside quotes it is
// lower-cased, runs of blanks become one, blanks around '=' go, and an
// unquoted value is put in double quotes (its first character keeping its
// case). False for an empty list.
bool normalize_tags(std::vector<std::string>& list);
bool normalize_tags_w(std::vector<std::wstring>& list);

// The trimmed, non-empty texts between tags (text after the last '>' is
// dropped). False for a null pointer or n <= 0; otherwise true when the list
// is not empty.
bool text_between_tags(const char* p, int n, std::vector<std::string>& list);
// The values of the attribute "src" / "href" / "href" or else "src" of every
// tag, appended. True when the list is not empty.
bool tag_src_values(const char* p, int n, std::vector<std::string>& list);
bool tag_href_values(const char* p, int n, std::vector<std::string>& list);
bool tag_link_values(const char* p, int n, std::vector<std::string>& list);
// Every "href" (else "src") value of every tag, mapped to the document
// offset of its '=' (low 32 bits) and the value's length as find_tag_attribute
// gives it (high 32 bits); the first entry of a value is kept. True when the
// map is not empty.
bool collect_links(const char* p, int n, std::map<std::string, ulong64>& links);

// The text between "<name ...>" and "</name>" (case kept) of the first n
// bytes of doc (a zero byte ends it earlier). False (out empty) for a null
// document or name, n <= 0, or when any part is missing.
bool element_text(const char* doc, int n, const char* name, std::string& out);
// Cuts the first element "<name" ... "</name>" out of doc into out. False
// (doc unchanged, out empty) for an empty document or name or no such
// element.
bool cut_element(std::string& out, std::string& doc, const std::string& name);
bool cut_element_w(std::wstring& out, std::wstring& doc, const std::wstring& name);
// Removes every element "<name" ... "</name>" or "<name ... />" (name case
// ignored, nested tags counted) from the *len bytes of buf, in place; *len
// becomes the number of bytes kept. False, nothing changed, for a null
// argument, *len of 0 or no memory.
bool remove_elements(byte* buf, uint32* len, const char* name);
// The same on wide characters (*len in bytes, 4 per character): from an
// opening "<name" through the next "</name>" (to the end when there is none)
// everything goes; no nesting, no "/>".
bool remove_elements_w(wchar_t* buf, uint32* len, const wchar_t* name);
