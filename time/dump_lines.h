// Lines of structure dumps: "offset : label   : value [comment]", the
// offset in at least 8 hexadecimal digits, the label padded to the label
// width, the value in hexadecimal of the field's width in bytes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "time/output_ctx.h"
#include "util/jx_types.h"

// Each returns the field width it used (the default when 0 is given: 8, 4
// or 4 for text), or 0 for a null label, when nothing is written. The
// stream keeps the settings of the value written last.
uint32 dump_field_u64(std::ostream& out, const char* label, ulong64 value, ulong64 offset, uint32 label_width,
                      const char* comment, uint32 width);
uint32 dump_field_u32(std::ostream& out, const char* label, uint32 value, ulong64 offset, uint32 label_width,
                      const char* comment, uint32 width);
uint32 dump_field_string(std::ostream& out, const char* label, const std::string& value, ulong64 offset,
                         uint32 label_width, const char* comment, uint32 width);
// Two hexadecimal digits; returns 1.
uint32 dump_field_byte(std::ostream& out, const char* label, byte value, ulong64 offset, uint32 label_width,
                       const char* comment);
// A FILETIME with its time as the comment.
uint32 dump_field_time(std::ostream& out, const char* label, ulong64 filetime, ulong64 offset, uint32 label_width);

// The same through an output context; 0 when it is not ready.
uint32 dump_field_u32_to(output_ctx& ctx, const char* label, uint32 value, ulong64 offset, uint32 label_width,
                         const char* comment, uint32 width);
uint32 dump_field_byte_to(output_ctx& ctx, const char* label, byte value, ulong64 offset, uint32 label_width,
                          const char* comment);
uint32 dump_field_time_to(output_ctx& ctx, const char* label, ulong64 filetime, ulong64 offset, uint32 label_width);

// DOS date and time words (date in the low 16 bits, UTC) with their time as
// the comment.
uint32 dos_time_dump_line(output_ctx& ctx, const char* label, ulong64 offset, uint32 value, uint32 label_width);
uint32 dos_time_dump_line_stream(std::ostream& out, const char* label, ulong64 offset, uint32 value,
                                 uint32 label_width);

// The text and a line end, when the context is enabled and has a stream.
output_ctx& write_output_line(output_ctx& ctx, const char* text);
// Every string followed by a line end.
std::ostream& write_lines(std::ostream& out, const std::vector<std::string>& lines);
