// Trimming of narrow and wide text, in place.
#pragma once

#include <string>

// Removes the leading and trailing runs of " \t\r\n". False when the text was
// empty or held only such characters (it is then empty).
bool trim_whitespace(std::string& text);
// The same; with keep_trailing_blanks the trailing run is of "\t\r\n" only.
bool trim_whitespace_keep_blanks(std::string& text, bool keep_trailing_blanks);
// The same trim under the name other layers use: with keep set, trailing
// blanks stay.
bool trim_whitespace_keep_newline(std::string& text, bool keep);
// Wide trim, one character class after the other: leading then trailing
// blanks, leading then trailing tabs, trailing CRs, trailing LFs. False when
// the text is or becomes empty before the trailing tabs are taken.
bool trim_whitespace_w(std::wstring& text);
// The same on [begin, end) of text, moving the bounds, not the characters.
bool trim_whitespace_bounds_w(const wchar_t* text, size_t& begin, size_t& end);
// Removes the leading and trailing runs of CR and LF.
void trim_crlf(std::string& text);
// trim_whitespace, then one leading quote (either kind) and one trailing
// quote (either kind). False only for an empty text.
bool trim_quotes(std::string& text);
// Removes the trailing run of CR and LF; returns how many went.
int trim_trailing_crlf(std::string& text);
// Remove the trailing run of zero characters; always true.
bool trim_trailing_nuls(std::string& text);
bool trim_trailing_nuls_w(std::wstring& text);
// Remove the last n characters (all when shorter). False, nothing done, for
// an empty text or n <= 0.
bool drop_last_chars(std::string& text, int n);
bool drop_last_chars_w(std::wstring& text, unsigned n);
