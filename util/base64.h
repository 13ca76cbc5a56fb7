// Base64 text (the standard alphabet A-Z a-z 0-9 + /, '=' padding) over
// byte_array: an encoder with optional CR LF line breaks and a terminating
// zero byte, a lenient decoder that skips what is not Base64, and a shape
// test.
#pragma once

#include "util/byte_array.h"
#include "util/jx_types.h"

// Encodes len bytes at data into out (emptied first). With wrap and crlf both
// set, CR LF follows every 76 characters; with crlf set, CR LF also ends the
// text (so a length that is a multiple of 57 ends with two pairs). terminate
// appends one zero byte last. False for a null pointer or a length <= 0.
bool base64_encode(const byte* data, int32 len, byte_array& out, bool wrap, bool terminate, bool crlf);

// Decodes up to len characters of text (a zero character ends it early).
// Characters outside the alphabet and '=' are skipped; a '=' inside the text
// does not stop decoding. A short last group is decoded as if it were padded
// with '='. On success out holds exactly the decoded bytes; on failure (null
// text, len <= 0) it is left as it was.
bool base64_decode(const char* text, int32 len, byte_array& out);

// A-Z 0-25, a-z 26-51, 0-9 52-61, '+' 62; '/' and every other character 63.
int base64_char_value(char c);

// True when len is at least 4 and a multiple of 4. With check_chars, every
// character must also be in the alphabet, except at most two '=' at the end.
bool looks_like_base64(const byte* p, int32 len, bool check_chars);
