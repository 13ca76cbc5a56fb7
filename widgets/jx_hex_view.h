// Hex data views: jx::binary_data, a view of a byte range that borrows the
// caller's bytes or holds its own copy, and the writers that turn a view into
// text (hex lines with an offset and an ASCII column, bare hex, printable-text
// lines, UTF-16 lines) or raw bytes. Every hex dump of the system goes
// through here, so this file is built without the window toolkit and sits
// below the disk layer.
#pragma once

#include <ostream>
#include <string>

#include "time/output_ctx.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

class output_guard;

namespace jx {

class binary_data {
 public:
  // Display flags.
  static constexpr uint16_t DISPLAY_VARIANT = 1;    // hex without offsets (ranged writer); 48-character text lines
  static constexpr uint16_t DISPLAY_HEX = 2;        // hexadecimal
  static constexpr uint16_t DISPLAY_FORMATTED = 4;  // offset column / offset prefix
  static constexpr uint16_t DISPLAY_TEXT = 8;       // text output enabled (ranged writer)

  // Empty and owning.
  binary_data();
  // A non-empty source is copied (copy set) or borrowed; an empty source
  // (empty vector, null pointer, zero length) gives an empty, non-owning view.
  binary_data(const byte_array& source, bool copy);
  binary_data(const byte* p, uint32 length, bool copy);
  // Owning view of count bytes of one value (zeros for the second form); empty
  // when the memory cannot be had.
  binary_data(uint32 count, byte fill);
  explicit binary_data(uint32 count);
  virtual ~binary_data();

  // The data pointer may point into the own copy: no copies of a view.
  binary_data(const binary_data&) = delete;
  binary_data& operator=(const binary_data&) = delete;

  void set_display_flags(uint16_t flags) { m_display_flags = flags; }
  uint16_t display_flags() const { return m_display_flags; }
  uint32 size() const { return m_num_data; }
  bool owns_copy() const { return m_owns_copy; }
  // The first byte, or null for an empty view.
  const byte* data() const { return m_num_data ? m_data : nullptr; }

  // The byte at index; an index at or past the count stops the program.
  byte operator()(uint32 index) const;
  byte& operator()(uint32 index);

  // Owning views only: empties the copy (count 0) and returns true.
  bool release_copy();
  // Owning views only (and a non-null pointer): appends to the copy.
  bool append_byte(byte value);
  bool append_bytes(const byte* p, uint32 length);
  // Owning views with position < count: removes up to length bytes there.
  bool erase_range(uint32 position, uint32 length);
  // Owning views only: the view becomes min(max_count, size - offset) bytes
  // of the file (or block device) read from offset, its size as the input
  // rule gives it (fileio/input_kind.h). False (view unchanged) when the
  // file does not open, is a stream or a folder, the offset is at or past
  // its end, or the read fails.
  bool load_file_range(const std::string& path, ulong64 offset, uint32 max_count);

 private:
  uint32 m_num_data = 0;
  byte_array m_copy;
  uint16_t m_display_flags = DISPLAY_HEX;
  bool m_owns_copy = true;
  byte* m_data = nullptr;
};

}  // namespace jx

// Called after each hex line with (user data, index of the line's first
// byte, end index).
typedef void (*hex_progress_fn)(void* user, uint32 line_start, uint32 end);

// Largest length the bounded dumps write; a longer one gives the line
// "size to big to output: size 0x<length>".
const uint32 HEX_DUMP_MAX_LENGTH = 0x1000000;

// Offsets: the first line of a dump gets the base offset, each further line
// 16 more (text lines: the base plus the line's distance from start).

// Bytes start..length as hex lines (offset column with the shortest high
// part) through a string of its own: the stream's format is not touched.
void hex_dump_buffer(const byte* p, uint32 length, std::ostream& out, uint32 start, ulong64 base);
void hex_dump_buffer_with_progress(const byte* p, uint32 length, std::ostream& out, uint32 start, ulong64 base,
                                   hex_progress_fn progress, void* user);
// The same straight to the stream (offset column with the high part in four
// digits, as asked), without a size limit.
void hex_dump_buffer_direct(const byte* p, uint32 length, std::ostream& out, uint32 start, ulong64 base,
                            bool show_offset);
// The dump of hex_dump_buffer into a string (no size limit).
void hex_dump_buffer_to_string(const byte* p, uint32 length, std::string& out, uint32 start, ulong64 base,
                               hex_progress_fn progress = nullptr, void* user = nullptr);
// The UTF-16 dump of the bytes.
void hex_dump_buffer_utf16(const byte* p, uint32 length, std::ostream& out, uint32 start, ulong64 base);
// hex_dump_buffer with start 0 into the context's stream, when it is ready.
void hex_dump_to_output(output_ctx& ctx, const byte* p, uint32 length, ulong64 base);

// From start to the end of the vector as hex lines with the offset column.
void hex_dump_byte_array(const byte_array& bytes, std::ostream& out, uint32 start, ulong64 base);
// One summary line "0x<base> : value 0x<v> : 0x<count> bytes" when every
// byte from start on has one value, else the hex lines.
void hex_dump_or_fill_summary(const byte_array& bytes, std::ostream& out, uint32 start, ulong64 base);

// The whole view by its flags: hex with 4: hex lines; hex alone: bare hex;
// 4 alone: 48-character text lines; neither: raw bytes.
std::ostream& write_binary_data(std::ostream& out, const jx::binary_data& view);
// write_binary_data into a new file at path, made by the one writer
// (fileio/output_file.h, write_new_file) as guard allows, what naming it
// in messages: an existing file is never written. False with why.
bool write_binary_data_file(const jx::binary_data& view, const std::string& path, const output_guard& guard,
                            const std::string& what, std::string& why);
// count bytes from start (nothing when start is at or past the count; the
// range is cut at the count) by the view's flags.
void write_binary_data_range(const jx::binary_data& view, std::ostream& out, uint32 start, uint32 count, ulong64 base);

// Replaces out with the hex lines of indices start..end (end cut at the count).
void hex_dump_to_string(std::string& out, const jx::binary_data& view, uint32 start, uint32 end, ulong64 base,
                        bool show_offset, hex_progress_fn progress, void* user);
// The hex lines of indices start..end (end cut at the count) to the stream.
void write_hex_lines(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 end, ulong64 base,
                     bool show_offset, hex_progress_fn progress, void* user);
// Printable-text lines of 64 characters, or 48 grouped by 4 and 16.
void write_text_lines(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 count, ulong64 base,
                      bool grouped48);
// Two digits and a blank a byte, a newline after every 16th, one at the end.
void write_bare_hex(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 count);
// The bytes unchanged.
void write_raw_bytes(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 count);
// Hex lines of indices start..end as 16-bit little-endian units, each line
// ended by CR LF, every offset group four digits and a blank.
void hex_dump_utf16(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 end, ulong64 base);
