// Small character, byte and record operations, and the library's
// process-wide objects.
#pragma once

#include <sstream>
#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Process-wide objects: a one-LF string, an empty string and a scratch
// output string stream (fallback message stream of the options record).
const std::string& newline_string();
const std::string& empty_string();
std::ostringstream& scratch_stream();

bool is_little_endian_host();
ulong64 to_big_endian64(ulong64 v);
uint32 to_big_endian32(uint32 v);
uint16_t to_big_endian16(uint16_t v);
ulong64 sum_u64_words(const byte* p, uint32 n);

// NetBIOS names: 32 characters 'A'..'P', two per byte (15 name bytes + suffix).
bool netbios_encode_name(const byte* name, int n, byte suffix, char* out);
bool netbios_decode_name(const char* in, std::string& name, byte* suffix);
void assign_32_chars(std::string& out, const char* p);

struct counted_ref {
  uint32 length = 0;
  const void* pointer = nullptr;
};
long64 set_counted_ref(const void* p, int n, int* length, const void** pointer);
ulong64 set_counted_ref_u(const void* p, int n, int* length, const void** pointer);
void init_counted_ref(const void* p, int n, counted_ref& ref);

// A record of four 16-bit words.
struct word_record {
  uint16_t words[4] = {0, 0, 0, 0};
};
word_record& set_word2(word_record& r, uint16_t value);
word_record& set_word3(word_record& r, uint16_t value);

bool is_fifo_mode(uint32 mode);
bool is_socket_mode(uint32 mode);

std::string host_name();
bool parse_int_wcstr(const wchar_t* text, int32* value);
bool parse_int_wstr(const std::wstring& text, int32* value);
bool parse_hex_bytes_wcstr(const wchar_t* text, byte* out, int n);
bool parse_hex_text(const std::string& text, byte_array& out);
