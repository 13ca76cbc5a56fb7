/*
 * Holds a run of bytes, owned or borrowed, and prints it as hex, text or raw bytes. binary_data
 * keeps the pointer and the 32-bit count; the functions that change its size work only on an owned
 * copy. The writers cut the wanted range at the view's count, build lines in a string with
 * put_hex_line or put_hex, and pass them to the stream in blocks. The buffer functions wrap the
 * caller's memory in a borrowed view and use the same writers, while write_binary_data and
 * write_binary_data_range choose a writer from the view's display flags.
 */
#include "widgets/jx_hex_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>

#include "fileio/fileio.h"
#include "fileio/input_kind.h"
#include "fileio/output_file.h"
#include "util/number_text.h"

namespace {

// Written out in place of assert so that the index check also holds in builds that define NDEBUG.
[[noreturn]] void index_assert_failed(const char* function) {
  std::fprintf(stderr, "jx_hex_view: %s: Assertion `index < m_num_data' failed.\n", function);
  std::abort();
}

const char kHexDigits[] = "0123456789abcdef";

// Writes exactly the given number of digits: short values get leading zeros, and higher digits are
// dropped, so 0x1234 with two digits gives "34".
void put_hex(std::string& s, ulong64 value, int digits) {
  for (int i = digits - 1; i >= 0; --i) s += kHexDigits[(value >> (4 * i)) & 0xF];
}

// The three offset columns of a hex line. The high part (bits 32-63) is
// shortest in the string dumps, four digits a group in the stream dumps; the
// UTF-16 dump ends its groups with a blank instead of ":  ".
enum class offset_form { shortest, groups_of_four, utf16 };

// For offset 0x123456789 the shortest form gives "1 2345 6789" and the other two give "0001 2345
// 6789". The low 32 bits are printed in all forms, so an offset below 4 GiB is two groups of four
// digits.
void put_offset(std::string& s, ulong64 offset, offset_form form) {
  const uint32 high = static_cast<uint32>(offset >> 48) & 0xFFFF;
  const uint32 mid = static_cast<uint32>(offset >> 32) & 0xFFFF;
  if (form == offset_form::shortest) {
    if (high) {
      put_hex(s, high, 4);
      s += ' ';
      put_hex(s, mid, 4);
      s += ' ';
    } else if (mid) {
      // There is no width of three: 0x12 gives "12", but 0x123 gives "0123".
      put_hex(s, mid, mid <= 0xF ? 1 : (mid <= 0xFF ? 2 : 4));
      s += ' ';
    }
  } else if (high || mid) {
    // Once the top group is printed the next one must follow even when it is zero, or the digits
    // would be read at the wrong place.
    if (high) {
      put_hex(s, high, 4);
      s += ' ';
    }
    put_hex(s, mid, 4);
    s += ' ';
  }
  put_hex(s, (offset >> 16) & 0xFFFF, 4);
  s += ' ';
  put_hex(s, offset & 0xFFFF, 4);
  if (form == offset_form::utf16)
    s += ' ';
  else
    s += ":  ";
}

char printable(byte b) { return (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.'; }

// One hex line of n bytes (1..16), without its line end: offset column,
// byte groups with a blank before the ninth, filler so the ASCII column
// always starts in the same place, a blank, the ASCII column.
void put_hex_line(std::string& s, const byte* p, uint32 n, ulong64 offset, bool show_offset, offset_form form) {
  if (show_offset) put_offset(s, offset, form);
  for (uint32 i = 0; i < n; ++i) {
    if (i == 8) s += ' ';
    put_hex(s, p[i], 2);
    s += ' ';
  }
  // A full line takes 16 * 3 + 1 = 49 characters before the last blank. Five bytes take 15 and
  // need 33 + 1 more; nine bytes already have the middle blank and take 28, so they need only 21.
  if (n < 16) s.append(3 * (16 - n) + (n <= 8 ? 1 : 0), ' ');
  s += ' ';
  for (uint32 i = 0; i < n; ++i) s += printable(p[i]);
}

// Text written to a stream is gathered up to this size first.
const size_t kFlushSize = 0x10000;

void flush_to(std::ostream& out, std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  text.clear();
}

// The range start .. start + count cut at the view's count, in 64 bits;
// false when nothing is left.
bool clamp_range(const jx::binary_data& view, uint32 start, ulong64 count, uint32& end) {
  // Testing start first keeps size - start from wrapping below zero. With size 50, start 10 and
  // count 100, end becomes 50. A count of 0 inside the view still returns true, with end equal to
  // start.
  if (start >= view.size()) return false;
  end = static_cast<uint32>(start + std::min<ulong64>(count, view.size() - start));
  return true;
}

// The writers put the stream's format flags back when they end (a stream
// that printed decimal before prints decimal again); the fill is left.
class format_restorer {
 public:
  // Keeps a reference, so the stream must outlive this object; as a local it restores the flags on
  // early returns as well.
  explicit format_restorer(std::ostream& out) : m_out(out), m_flags(out.flags()) {}
  ~format_restorer() { m_out.flags(m_flags); }
  format_restorer(const format_restorer&) = delete;
  format_restorer& operator=(const format_restorer&) = delete;

 private:
  std::ostream& m_out;
  std::ios::fmtflags m_flags;
};

// The digits themselves come from put_hex, so these settings do not shape the dump lines.
void set_hex_state(std::ostream& out) {
  out.setf(std::ios::hex, std::ios::basefield);
  out.setf(std::ios::right, std::ios::adjustfield);
  out.fill('0');
}

}  // namespace

// ---- the view --------------------------------------------------------------

namespace jx {

binary_data::binary_data() {}

// A vector larger than 4 GiB cannot be viewed whole: its first 4 GiB - 1 bytes.
binary_data::binary_data(const byte_array& source, bool copy)
    : binary_data(source.data(), static_cast<uint32>(std::min<size_t>(source.size(), 0xFFFFFFFFu)), copy) {}

// Without copy the view only points at the caller's bytes, which must stay alive and in place as
// long as the view is used. A null pointer or zero length gives a view that owns nothing even when
// a copy was asked for, so append_bytes, erase_range and load_file_range refuse it.
binary_data::binary_data(const byte* p, uint32 length, bool copy) : m_owns_copy(false) {
  if (p == nullptr || length == 0) return;
  if (copy) {
    byte_array_assign_bytes(m_copy, p, length);
    if (m_copy.size() != length) return;  // no memory: an empty view
    m_data = m_copy.data();
    m_owns_copy = true;
  } else {
    // The const is dropped because one pointer serves both cases; writing through the non-const
    // operator() then changes the caller's own bytes.
    m_data = const_cast<byte*>(p);
  }
  m_num_data = length;
}

binary_data::binary_data(uint32 count, byte fill) {
  try {
    m_copy.assign(count, fill);
  } catch (const std::exception&) {
    m_copy.clear();
  }
  // The count is taken from the vector and not from the argument, so it is 0 after a failed
  // allocation.
  m_num_data = static_cast<uint32>(m_copy.size());
  m_data = m_copy.data();
}

binary_data::binary_data(uint32 count) : binary_data(count, 0) {}

binary_data::~binary_data() { release_copy(); }

byte binary_data::operator()(uint32 index) const {
  if (index >= m_num_data) index_assert_failed("byte jx::binary_data::operator()(uint32) const");
  return m_data[index];
}

// The reference points into the current buffer; append_bytes, erase_range, load_file_range and
// release_copy can make it invalid.
byte& binary_data::operator()(uint32 index) {
  if (index >= m_num_data) index_assert_failed("byte& jx::binary_data::operator()(uint32)");
  return m_data[index];
}

// Returns false for a borrowed view and leaves it as it was. The ownership mark is not cleared, so
// an emptied view can be filled again by append_bytes or load_file_range.
bool binary_data::release_copy() {
  if (!m_owns_copy) return false;
  m_num_data = 0;
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  byte_array().swap(m_copy);
  m_data = nullptr;
  return true;
}

bool binary_data::append_byte(byte value) { return append_bytes(&value, 1); }

bool binary_data::append_bytes(const byte* p, uint32 length) {
  if (!m_owns_copy || p == nullptr) return false;
  // Compared by subtraction because the sum itself could wrap: with 0xFFFFFFF0 bytes held, at most
  // 15 more fit.
  if (length > 0xFFFFFFFFu - m_num_data) return false;  // the count is 32 bits
  try {
    m_copy.insert(m_copy.end(), p, p + length);
  } catch (const std::exception&) {
    m_copy.resize(m_num_data);
    return false;
  }
  m_num_data += length;
  // The insertion may have moved the vector's storage, so the pointer is taken again.
  m_data = m_copy.data();
  return true;
}

bool binary_data::erase_range(uint32 position, uint32 length) {
  if (!m_owns_copy || position >= m_num_data) return false;
  // A length past the end is cut: with 50 bytes, position 10 and length 100, the last 40 go.
  const uint32 n = static_cast<uint32>(std::min<ulong64>(length, m_num_data - position));
  m_copy.erase(m_copy.begin() + position, m_copy.begin() + position + n);
  m_num_data -= n;
  m_data = m_copy.data();
  return true;
}

// Replaces the whole content and does not append. An offset at or past the end is refused, so an
// empty file fails; a max_count of 0 with a valid offset succeeds and leaves the view empty.
bool binary_data::load_file_range(const std::string& path, ulong64 offset, uint32 max_count) {
  if (!m_owns_copy) return false;
  // Opened once, and read as the input rule says what was opened is: a file
  // or a device is read at the offset; a stream or a folder is not read.
  uni::fileio file(path);
  input_shape shape;
  int error = 0;
  if (!file.is_open() || !input_shape_of(path, file.fd(), shape, error) || !shape.is_random() || offset >= shape.size)
    return false;
  // At offset 90 of 100 bytes, a max_count of 64 gives 10.
  const uint32 n = static_cast<uint32>(std::min<ulong64>(max_count, shape.size - offset));
  byte_array buf(static_cast<size_t>(n));
  if (buf.size() != n) return false;
  uint32 got = n;
  // A short read counts as a failure. The bytes go to buf first, so the view keeps its old content
  // when this fails.
  if (n && (!file.read_at(buf.data(), got, offset) || got != n)) return false;
  m_copy.swap(buf);
  m_num_data = n;
  m_data = m_copy.data();
  return true;
}

}  // namespace jx

// ---- writers ---------------------------------------------------------------

void hex_dump_to_string(std::string& out, const jx::binary_data& view, uint32 start, uint32 end, ulong64 base,
                        bool show_offset, hex_progress_fn progress, void* user) {
  // out is emptied before the range is checked, so an empty range gives an empty string and no old
  // text.
  out.clear();
  end = std::min(end, view.size());
  if (start >= end) return;
  // About five characters a byte; the reservation is bounded, the string
  // grows past it for a larger view.
  out.reserve(5 * static_cast<size_t>(std::min<uint32>(end - start, HEX_DUMP_MAX_LENGTH)));
  const byte* p = view.data();
  ulong64 offset = base;
  // base labels the byte at start, not byte 0 of the view: start 32 with base 0 prints offset 0 on
  // the first line.
  for (uint32 i = start; i < end; offset += 16) {
    const uint32 n = std::min<uint32>(16, end - i);
    put_hex_line(out, p + i, n, offset, show_offset, offset_form::shortest);
    out += '\n';
    // Called once a line with the index of the line's first byte, before i moves on; for 40 bytes
    // it sees 0, 16 and 32, never the end value 40.
    if (progress) progress(user, i, end);
    // Moving by n and not by 16 makes i stop exactly at end, so it cannot wrap when end is near
    // the 32-bit limit.
    i += n;
  }
}

void write_hex_lines(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 end, ulong64 base,
                     bool show_offset, hex_progress_fn progress, void* user) {
  format_restorer restore(out);
  set_hex_state(out);
  end = std::min(end, view.size());
  const byte* p = view.data();
  std::string text;
  ulong64 offset = base;
  for (uint32 i = start; i < end; offset += 16) {
    const uint32 n = std::min<uint32>(16, end - i);
    put_hex_line(text, p + i, n, offset, show_offset, offset_form::groups_of_four);
    text += '\n';
    if (progress) {
      // With a progress function each line is written out before the call, so the stream is up to
      // date when it runs; otherwise lines are gathered into larger blocks.
      flush_to(out, text);
      progress(user, i, end);
    } else if (text.size() >= kFlushSize) {
      flush_to(out, text);
    }
    i += n;
  }
  flush_to(out, text);
}

// Prints 64 characters a line in one run, or 48 in groups when grouped48 is set. Nothing is
// written when start is at or past the end of the view.
void write_text_lines(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 count, ulong64 base,
                      bool grouped48) {
  format_restorer restore(out);
  out.setf(std::ios::dec, std::ios::basefield);
  out.setf(std::ios::right, std::ios::adjustfield);
  out.fill('0');
  uint32 end = 0;
  if (!clamp_range(view, start, count, end)) return;
  const uint32 per_line = grouped48 ? 48 : 64;
  const byte* p = view.data();
  std::string text;
  for (uint32 i = start; i < end;) {
    const uint32 n = std::min(per_line, end - i);
    // The offset grows from base at the first byte written, so base again belongs to start.
    const ulong64 offset = base + (i - start);
    const uint32 mid = static_cast<uint32>(offset >> 32) & 0xFFFF;
    if (mid) {
      put_hex(text, mid, 4);
      text += ' ';
    }
    put_hex(text, (offset >> 16) & 0xFFFF, 4);
    text += ' ';
    put_hex(text, offset & 0xFFFF, 4);
    text += ":  ";
    for (uint32 k = 0; k < n; ++k) {
      // Groups of four are parted by one blank and every sixteenth byte by three, so gaps of three
      // stand before bytes 16 and 32 of a line.
      if (grouped48 && k > 0 && k % 4 == 0) text += (k % 16 == 0) ? "   " : " ";
      text += printable(p[i + k]);
    }
    text += '\n';
    if (text.size() >= kFlushSize) flush_to(out, text);
    i += n;
  }
  flush_to(out, text);
  // Each line leaves the stream decimal, left adjusted, blank filled.
  out.fill(' ');
}

// Has no offset or ASCII column, and ends with a line end even when the range is empty.
void write_bare_hex(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 count) {
  format_restorer restore(out);
  set_hex_state(out);
  uint32 end = 0;
  if (clamp_range(view, start, count, end)) {
    const byte* p = view.data();
    std::string text;
    for (uint32 i = start; i < end; ++i) {
      put_hex(text, p[i], 2);
      text += ' ';
      // Lines break at multiples of 16 in the view, not in the range, so with start 10 the first
      // line holds six bytes. A range ending on such a multiple gets a second line end after the
      // loop.
      if ((static_cast<ulong64>(i) + 1) % 16 == 0) text += '\n';
      if (text.size() >= kFlushSize) flush_to(out, text);
    }
    flush_to(out, text);
  }
  out << '\n';
}

void write_raw_bytes(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 count) {
  format_restorer restore(out);
  out.setf(std::ios::dec, std::ios::basefield);
  out.setf(std::ios::right, std::ios::adjustfield);
  uint32 end = 0;
  if (!clamp_range(view, start, count, end)) return;
  // The bytes go out unchanged, zero bytes included, with no line end added.
  out.write(reinterpret_cast<const char*>(view.data() + start), static_cast<std::streamsize>(end - start));
}

// Each line is built as plain ASCII and then widened, which gives little-endian UTF-16 with CR LF
// line ends and no byte order mark.
void hex_dump_utf16(std::ostream& out, const jx::binary_data& view, uint32 start, uint32 end, ulong64 base) {
  end = std::min(end, view.size());
  const byte* p = view.data();
  std::string line;
  std::string wide;
  ulong64 offset = base;
  for (uint32 i = start; i < end; offset += 16) {
    const uint32 n = std::min<uint32>(16, end - i);
    line.clear();
    put_hex_line(line, p + i, n, offset, true, offset_form::utf16);
    line += "\r\n";
    // A zero byte after each character is enough because a dump line holds nothing outside ASCII.
    for (char c : line) {
      wide += c;
      wide += '\0';
    }
    if (wide.size() >= kFlushSize) flush_to(out, wide);
    i += n;
  }
  flush_to(out, wide);
}

std::ostream& write_binary_data(std::ostream& out, const jx::binary_data& view) {
  const uint16_t flags = view.display_flags();
  const bool hex = flags & jx::binary_data::DISPLAY_HEX;
  const bool formatted = flags & jx::binary_data::DISPLAY_FORMATTED;
  if (hex && formatted)
    write_hex_lines(out, view, 0, view.size(), 0, true, nullptr, nullptr);
  else if (hex)
    write_bare_hex(out, view, 0, view.size());
  else if (formatted)
    write_text_lines(out, view, 0, view.size(), 0, true);
  else
    write_raw_bytes(out, view, 0, view.size());
  return out;
}

// The output is built whole in memory first, and write_new_file then gets it in one piece.
bool write_binary_data_file(const jx::binary_data& view, const std::string& path, const output_guard& guard,
                            const std::string& what, std::string& why) {
  std::ostringstream text;
  write_binary_data(text, view);
  return write_new_file(path, text.str(), guard, what, why);
}

// Chooses differently from write_binary_data: here the variant flag picks hex lines without
// offsets, or the grouped 48 characters over 64, and with none of hex, variant and text set
// nothing is written.
void write_binary_data_range(const jx::binary_data& view, std::ostream& out, uint32 start, uint32 count, ulong64 base) {
  uint32 end = 0;
  if (!clamp_range(view, start, count, end)) return;
  const uint16_t flags = view.display_flags();
  const bool hex = flags & jx::binary_data::DISPLAY_HEX;
  const bool formatted = flags & jx::binary_data::DISPLAY_FORMATTED;
  const bool variant = flags & jx::binary_data::DISPLAY_VARIANT;
  const bool text = flags & jx::binary_data::DISPLAY_TEXT;
  if (hex) {
    if (formatted)
      write_hex_lines(out, view, start, end, base, true, nullptr, nullptr);
    else if (variant)
      write_hex_lines(out, view, start, end, base, false, nullptr, nullptr);
    else
      write_bare_hex(out, view, start, end - start);
  } else if (!variant && !text) {
    // nothing
  } else if (formatted) {
    write_text_lines(out, view, start, end - start, base, variant);
  } else {
    write_raw_bytes(out, view, start, end - start);
  }
}

void hex_dump_buffer_with_progress(const byte* p, uint32 length, std::ostream& out, uint32 start, ulong64 base,
                                   hex_progress_fn progress, void* user) {
  // The limit is tested on the full length, before start is taken off, so a large buffer is
  // refused even when only its tail was wanted.
  if (length > HEX_DUMP_MAX_LENGTH) {
    out << "size to big to output: size " << format_hex(length, true, 1) << '\n';
    out.setf(std::ios::hex, std::ios::basefield);
    return;
  }
  std::string text;
  hex_dump_buffer_to_string(p, length, text, start, base, progress, user);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void hex_dump_buffer(const byte* p, uint32 length, std::ostream& out, uint32 start, ulong64 base) {
  hex_dump_buffer_with_progress(p, length, out, start, base, nullptr, nullptr);
}

// Writes to the stream in blocks and has no length limit, unlike hex_dump_buffer_with_progress,
// which builds the whole text first.
void hex_dump_buffer_direct(const byte* p, uint32 length, std::ostream& out, uint32 start, ulong64 base,
                            bool show_offset) {
  jx::binary_data view(p, length, false);
  view.set_display_flags(jx::binary_data::DISPLAY_HEX | jx::binary_data::DISPLAY_FORMATTED);
  write_hex_lines(out, view, start, view.size(), base, show_offset, nullptr, nullptr);
}

void hex_dump_buffer_to_string(const byte* p, uint32 length, std::string& out, uint32 start, ulong64 base,
                               hex_progress_fn progress, void* user) {
  // The view borrows p for the length of this call, so nothing is copied or freed.
  jx::binary_data view(p, length, false);
  view.set_display_flags(jx::binary_data::DISPLAY_HEX | jx::binary_data::DISPLAY_FORMATTED);
  hex_dump_to_string(out, view, start, view.size(), base, true, progress, user);
}

void hex_dump_buffer_utf16(const byte* p, uint32 length, std::ostream& out, uint32 start, ulong64 base) {
  jx::binary_data view(p, length, false);
  hex_dump_utf16(out, view, start, view.size(), base);
}

void hex_dump_to_output(output_ctx& ctx, const byte* p, uint32 length, ulong64 base) {
  // Must come before the stream pointer is used.
  if (!output_ctx_ready(ctx)) return;
  hex_dump_buffer(p, length, *ctx.m_stream, 0, base);
}

void hex_dump_byte_array(const byte_array& bytes, std::ostream& out, uint32 start, ulong64 base) {
  if (bytes.empty()) return;
  jx::binary_data view(bytes, false);
  view.set_display_flags(jx::binary_data::DISPLAY_HEX | jx::binary_data::DISPLAY_FORMATTED);
  write_hex_lines(out, view, start, view.size(), base, true, nullptr, nullptr);
}

// Gives one summary line when all bytes from start on are equal, and the usual hex lines
// otherwise. A single remaining byte counts as equal, so it too gives the summary.
void hex_dump_or_fill_summary(const byte_array& bytes, std::ostream& out, uint32 start, ulong64 base) {
  jx::binary_data view(bytes, false);
  // Also covers an empty array, for which p[start] below must not be read.
  if (start >= view.size()) return;
  const byte* p = view.data();
  const byte value = p[start];
  const bool filled = std::all_of(p + start, p + view.size(), [value](byte b) { return b == value; });
  if (!filled) {
    write_hex_lines(out, view, start, view.size(), base, true, nullptr, nullptr);
    return;
  }
  out << format_hex(base, true, 6) << " : value " << format_hex(value, true, 2) << " : "
      << format_hex(view.size() - start, true, 2) << " bytes\n";
}
