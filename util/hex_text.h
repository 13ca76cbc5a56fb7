// Hex text: bytes as joined hex, hex dumps, field lines, C arrays, GUIDs and
// IPv6 addresses; and hex/address/byte-pattern/percent-escaped text back to
// bytes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

// A GUID as it lies in memory: three little-endian fields and 8 bytes in text order.
struct guid_struct {
  uint32 data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  byte data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  // From / to the 16 on-disk bytes.
  static guid_struct from_bytes(const byte* p);
  void to_bytes(byte* p) const;
};

// Codes of a byte pattern: 0x00-0xFF literal, 0xFFFF any byte ("??"),
// 0xFFFE a gap whose length is the next code ("*N").
const uint16_t PATTERN_ANY_BYTE = 0xFFFF;
const uint16_t PATTERN_GAP = 0xFFFE;

bool bytes_to_hex_joined(std::string& out, const byte* p, size_t n, const std::string& separator, bool prefix);
bool byte_array_to_hex_joined(std::string& out, const byte_array& bytes, const std::string& separator, bool prefix);
std::string bytes_to_hex_list(const byte_array& bytes, const std::string& separator);
void write_hex_list(const byte_array& bytes, std::ostream& out);
void bytes_to_hex(std::string& out, const byte* p, size_t n, bool blanks);
void hex_dump_text(std::string& out, const byte* p, size_t count, bool final_newline);
void write_hex_line16(const byte* p, std::ostream& out);
void write_hex_line16_raw(const byte* p, std::ostream& out);
size_t write_field_line(std::ostream& out, ulong64 offset, ulong64 value, uint32 label_width, const std::string& label,
                        const std::string& text);
size_t write_field_line_sum(std::ostream& out, ulong64 offset, ulong64 base, uint32 label_width,
                            const std::string& label, const std::string& text);
bool bytes_to_c_array(const char* name, const byte_array& bytes, std::string& out);
std::string dash_line(int count);
// Without strings: every byte as two hex digits, blanks between (the stream
// keeps hex, right adjustment and fill '0'). With strings: the printable
// ASCII and UTF-16 strings of at least min_length characters in order of
// their offsets (ASCII first at equal offsets), sep between them; false when
// there are none or the buffer is shorter than min_length.
bool write_bytes_or_strings(std::ostream& out, const byte* p, uint32 n, bool strings, int min_length,
                            const std::string& sep);

bool guid_struct_to_c_text(std::string& out, const guid_struct& guid);
bool guid_struct_index_to_c_text(std::string& out, const guid_struct& guid, uint16_t index);
bool guid_to_text_styled(std::string& out, guid_struct guid, int style);
bool guid_struct_from_text(const std::string& text, guid_struct& guid);
bool ipv6_to_text(const uint16_t* groups, size_t byte_length, std::string& out);

// Hex bytes, each one or two hex digits after an optional "0x" or "x",
// separated by the first of blanks, commas, colons and dashes the value
// holds ("4d 5a", "4d,5a", "4d:5a", "4d-5a"; "4d, 5a": a separator of
// another kind may follow a byte). The one reader of a list of hex bytes:
// false, with why ("not a hex byte", "\"1052\" is not a hex byte"), for an
// item that is not one byte, bytes then empty.
bool read_hex_byte_list(const std::string& value, byte_array& bytes, std::string& why);
bool address_text_to_bytes(const std::string& text, byte_array& out);
bool address_text_to_buffer(const std::string& text, byte* out, size_t n);
byte_array& parse_byte_items(byte_array& out, const std::string& text, char separator, bool hex);
void hex_string_to_bytes(byte_array& out, const std::string& hex);
bool parse_hex_byte_tokens(const std::string& text, byte_array& out);
bool parse_byte_pattern(const std::string& text, std::vector<uint16_t>& codes);
bool percent_decode(std::string& out, const std::string& text, char special, const std::string& replacement);
