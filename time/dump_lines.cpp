// Lines of structure dumps.
#include "time/dump_lines.h"

#include <iomanip>
#include <sstream>

#include "time/jx_time_format.h"

namespace {

// The fill and adjustment stay on the stream, so they are set again for each padded item, while
// setw holds for one item only. Both widths are minimums: offset 0x1c prints as 0000001c, and a
// longer offset or label is written whole.
void write_head(std::ostream& out, const char* label, ulong64 offset, uint32 label_width) {
  out << std::hex << std::right << std::setfill('0') << std::setw(8) << offset << " : ";
  out << std::left << std::setfill(' ') << std::setw(int(label_width)) << label << ": ";
}

void write_tail(std::ostream& out, const char* comment) {
  if (comment) out << " [" << comment << "]";
  out << "\n";
}

// The width is in bytes and is also the result, so the result is not a count of characters
// written.
uint32 dump_number(std::ostream& out, const char* label, ulong64 value, ulong64 offset, uint32 label_width,
                   const char* comment, uint32 width) {
  if (!label) return 0;
  write_head(out, label, offset, label_width);
  // Two digits for each byte: 0x1f with width 4 prints as 0000001f. A value too large for the
  // width keeps all its digits, since setw does not cut.
  out << std::hex << std::right << std::setfill('0') << std::setw(int(2 * width)) << value;
  write_tail(out, comment);
  return width;
}

std::string time_comment(const jx::time& t) {
  std::ostringstream s;
  s << t;
  return s.str();
}

// The date, in the low half, goes first: 0x645c5025 splits into 0x5025 (2020-01-05) and 0x645c
// (12:34:56).
std::string dos_comment(uint32 value) {
  const ushort16 words[2] = {ushort16(value & 0xFFFF), ushort16(value >> 16)};
  return time_comment(jx::time(words, 1));
}

}  // namespace

uint32 dump_field_u64(std::ostream& out, const char* label, ulong64 value, ulong64 offset, uint32 label_width,
                      const char* comment, uint32 width) {
  return dump_number(out, label, value, offset, label_width, comment, width ? width : 8);
}

uint32 dump_field_u32(std::ostream& out, const char* label, uint32 value, ulong64 offset, uint32 label_width,
                      const char* comment, uint32 width) {
  return dump_number(out, label, value, offset, label_width, comment, width ? width : 4);
}

// The width has no effect on the text, which is neither padded nor cut; it only sets the result.
uint32 dump_field_string(std::ostream& out, const char* label, const std::string& value, ulong64 offset,
                         uint32 label_width, const char* comment, uint32 width) {
  if (!label) return 0;
  write_head(out, label, offset, label_width);
  out << std::left << value;
  write_tail(out, comment);
  return width ? width : 4;
}

uint32 dump_field_byte(std::ostream& out, const char* label, byte value, ulong64 offset, uint32 label_width,
                       const char* comment) {
  static const char k_digits[] = "0123456789abcdef";
  // One digit for each half of the byte: 0xa7 picks entries 10 and 7 and gives a7. As finished
  // text it does not depend on how a stream prints a byte.
  const std::string text = {k_digits[value >> 4], k_digits[value & 0xF]};
  return dump_field_string(out, label, text, offset, label_width, comment, 1);
}

uint32 dump_field_time(std::ostream& out, const char* label, ulong64 filetime, ulong64 offset, uint32 label_width) {
  if (!label) return 0;
  const std::string comment = time_comment(jx::time(filetime, jx::tt_filetime));
  return dump_field_u64(out, label, filetime, offset, label_width, comment.c_str(), 8);
}

uint32 dump_field_u32_to(output_ctx& ctx, const char* label, uint32 value, ulong64 offset, uint32 label_width,
                         const char* comment, uint32 width) {
  // The stream pointer is followed only once the context is ready. A null label gives 0 as well,
  // so the caller cannot tell the two cases apart.
  return output_ctx_ready(ctx) ? dump_field_u32(*ctx.m_stream, label, value, offset, label_width, comment, width) : 0;
}

uint32 dump_field_byte_to(output_ctx& ctx, const char* label, byte value, ulong64 offset, uint32 label_width,
                          const char* comment) {
  return output_ctx_ready(ctx) ? dump_field_byte(*ctx.m_stream, label, value, offset, label_width, comment) : 0;
}

uint32 dump_field_time_to(output_ctx& ctx, const char* label, ulong64 filetime, ulong64 offset, uint32 label_width) {
  return output_ctx_ready(ctx) ? dump_field_time(*ctx.m_stream, label, filetime, offset, label_width) : 0;
}

uint32 dos_time_dump_line(output_ctx& ctx, const char* label, ulong64 offset, uint32 value, uint32 label_width) {
  // Tested here although the call below tests again, so that no time is converted and formatted
  // for a line that is not written.
  if (!label || !output_ctx_ready(ctx)) return 0;
  return dump_field_u32_to(ctx, label, value, offset, label_width, dos_comment(value).c_str(), 4);
}

uint32 dos_time_dump_line_stream(std::ostream& out, const char* label, ulong64 offset, uint32 value,
                                 uint32 label_width) {
  if (!label) return 0;
  return dump_field_u32(out, label, value, offset, label_width, dos_comment(value).c_str(), 4);
}

output_ctx& write_output_line(output_ctx& ctx, const char* text) {
  // A null text has to be caught here, since inserting a null char pointer into a stream is
  // undefined.
  if (output_ctx_ready(ctx) && text) *ctx.m_stream << text << "\n";
  return ctx;
}

std::ostream& write_lines(std::ostream& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) out << line << "\n";
  return out;
}
