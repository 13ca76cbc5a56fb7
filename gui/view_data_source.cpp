/*
 * Serves a stream's content to the attribute viewer from either a resident value held in memory or
 * cluster runs read through the volume. One of the set_attribute methods must succeed first; it
 * resets the source and fills in the sizes and the kind of storage. Display, search and the export
 * of runs all go through read_range, which cuts the request to the data and passes non-resident
 * ranges to read_content for decoding, zeroing or index block repair. Reads leave the source
 * unchanged, except that the line writers record the offset they displayed.
 */
#include "gui/view_data_source.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "fileio/text_conversions.h"
#include "ntfs/attribute_export.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_read.h"
#include "ntfs/data_runs.h"
#include "ntfs/index_entries.h"
#include "ntfs/inode_stats.h"
#include "ntfs/ntfs.h"
#include "util/byte_search.h"
#include "util/byte_span.h"
#include "util/le_bytes.h"
#include "walk/mft_entry_info.h"
#include "widgets/jx_hex_view.h"

namespace {

// Attribute header flags.
const uint32 ATTR_FLAG_COMPRESSED = 0x0001;
const uint32 ATTR_FLAG_ENCRYPTED = 0x4000;
// The compression units the volume's decoder reads: 2^4 clusters.
const uint32 DECODED_UNIT_EXPONENT = 4;

// What the decoder hands over, copied into the caller's buffer: the bytes
// [start, start + length) of the content.
struct range_sink {
  byte* out;
  ulong64 start;
  ulong64 length;
  ulong64 filled;

  // A piece that starts outside the wanted range is dropped whole; one that runs past its end is
  // cut. With start 100 and length 50, 64 bytes at offset 120 give at = 20 and count = 30, so
  // filled becomes 50.
  static void take(CNtfs*, void* context, const byte* data, ulong64 n, ulong64 offset) {
    range_sink& sink = *static_cast<range_sink*>(context);
    if (offset < sink.start || offset - sink.start >= sink.length) return;
    const ulong64 at = offset - sink.start;
    const ulong64 count = std::min(n, sink.length - at);
    std::copy(data, data + count, sink.out + at);
    // This is the furthest end reached, not a sum, so a piece delivered twice does not count
    // twice.
    sink.filled = std::max(sink.filled, at + count);
  }
};

}  // namespace

// The constructor relies on this to give every member its first value, so a new member must be set
// here as well.
void view_data_source::reset() {
  m_entry = ~0ull;
  m_allocated_size = 0;
  m_data_size = 0;
  m_current_offset = 0;
  m_valid_size = 0;
  m_stated_size = 0;
  m_resident_value.clear();
  m_volume = nullptr;
  m_runs.clear();
  m_valid = false;
  m_pattern.clear();
  m_last_hit = 0;
  m_compressed = false;
  m_unit_exponent = 0;
  m_index_blocks = false;
}

void view_data_source::set_non_resident(ulong64 allocated, ulong64 data_size, ulong64 initialized, uint32 type,
                                        uint32 flags, uint32 exponent, ulong64 compressed_size,
                                        const std::vector<cluster_run>& runs) {
  m_allocated_size = allocated;
  // What the stream holds, as the walker reads it; a size beyond what the
  // runs map makes the reads fail there, never reads of something else.
  m_data_size = std::max(data_size, initialized);
  // Kept apart from the data size because bytes from here on read as zeros, whatever the clusters
  // hold.
  m_valid_size = initialized;
  m_stated_size = data_size;
  // As the walker tells it: an encrypted stream is read as stored.
  m_compressed =
      (flags & ATTR_FLAG_COMPRESSED) && !(flags & ATTR_FLAG_ENCRYPTED) && exponent != 0 && compressed_size != 0;
  m_unit_exponent = exponent;
  // The decoding path of read_content returns before any index block repair, so the two kinds
  // exclude each other.
  m_index_blocks = type == ATTR_INDEX_ALLOCATION && !m_compressed;
  m_runs = runs;
  m_valid = true;
}

bool view_data_source::set_attribute(CNtfs* volume, ulong64 entry, const data_attr_rec& stream) {
  // Resetting first means a failed call cannot leave the previous stream readable: m_valid stays
  // false and read_range refuses.
  reset();
  if (!volume || !volume->is_valid() || entry == ~0ull) return false;
  const byte_span header(stream.raw);
  if (!header.has(0, ATTR_RESIDENT_HEADER)) return false;
  m_entry = entry;
  m_volume = volume;
  if (header.u8(ATTR_H_NON_RESIDENT)) {
    // The non-resident fields lie beyond the resident header checked above, so the longer length
    // is checked before they are read.
    if (!header.has(0, ATTR_NONRESIDENT_HEADER) || stream.runs.empty()) return false;
    set_non_resident(header.u64(ATTR_H_ALLOCATED_SIZE), header.u64(ATTR_H_DATA_SIZE),
                     header.u64(ATTR_H_INITIALIZED_SIZE), header.u32(ATTR_H_TYPE), header.u16(ATTR_H_FLAGS),
                     header.u8(ATTR_H_UNIT_EXPONENT), header.u64(ATTR_H_COMPRESSED_SIZE), stream.runs);
  } else if (!stream.value.empty()) {
    // The sizes come from the declared length, while the value held may be shorter; read_range
    // cuts at both.
    m_allocated_size = m_data_size = m_valid_size = m_stated_size = header.u32(ATTR_H_VALUE_LENGTH);
    m_resident_value = stream.value;
    m_valid = true;
  }
  return m_valid;
}

bool view_data_source::set_attribute_alt(CNtfs* volume, ulong64 entry, const attrib_info& info) {
  reset();
  if (!volume || !volume->is_valid() || entry == ~0ull) return false;
  m_entry = entry;
  m_volume = volume;
  if (info.m_non_resident) {
    if (info.m_runs.empty()) return false;
    set_non_resident(info.value_u64(AI_NR_ALLOCATED), info.value_u64(AI_NR_DATA_SIZE),
                     info.value_u64(AI_NR_INITIALIZED), info.m_type, info.m_flags, info.m_value[AI_NR_UNIT_EXPONENT],
                     info.value_u64(AI_NR_COMPRESSED), info.m_runs);
  } else if (!info.m_resident_value.empty()) {
    m_allocated_size = m_data_size = m_valid_size = m_stated_size = le32_at(info.m_value + AI_RESIDENT_LENGTH);
    m_resident_value = info.m_resident_value;
    m_valid = true;
  }
  return m_valid;
}

uint32 view_data_source::read_granule() const {
  // Units of another size get 1 because read_content refuses to read them anyway.
  if (!m_compressed || !m_volume || m_volume->m_cluster_size <= 0 || m_unit_exponent != DECODED_UNIT_EXPONENT) return 1;
  // With clusters of 4096 bytes this is 4096 << 4 = 65536.
  return uint32(m_volume->m_cluster_size) << DECODED_UNIT_EXPONENT;
}

// Relies on read_range having checked the volume and cut the range to the data size; the
// subtraction for room below would wrap otherwise.
bool view_data_source::read_content(byte* buffer, ulong64 offset, uint32& length) const {
  if (m_compressed) {
    // The volume's decoder reads units of 16 clusters only.
    if (m_unit_exponent != DECODED_UNIT_EXPONENT) return false;
    range_sink sink{buffer, offset, length, 0};
    // The callback travels as a plain void pointer, so the compiler cannot check the signature of
    // range_sink::take against what the decoder calls. A range that is not filled to its end
    // counts as a failed read.
    if (!m_volume->export_compressed_data(reinterpret_cast<void*>(&range_sink::take), &sink, nullptr, nullptr, nullptr,
                                          m_runs, offset, length, m_allocated_size, EXPORT_SINK_CALLBACK,
                                          m_valid_size) ||
        sink.filled != length)
      return false;
    return true;
  }
  if (!m_index_blocks) {
    if (!m_volume->read_data_range(m_runs, offset, buffer, length, false)) return false;
    // The clusters past the initialized size may hold old bytes, which must not show as content.
    zero_past_initialized(buffer, length, offset, m_valid_size);
    return true;
  }
  // Whole index blocks are read (they are fixed up whole), so that each
  // one's sector tails can be put back, and the range is taken from them.
  const ulong64 first = offset - offset % INDX_BLOCK_SIZE;
  const ulong64 wanted_end = offset + length;  // at most the data size
  const ulong64 room = m_data_size - wanted_end;
  // Rounds the end up to a block boundary, but not past the data size. With blocks of 4096 bytes,
  // offset 5000 and length 100, first is 4096, wanted_end is 5100 and end is 8192 if the data
  // reaches that far. The outer remainder adds nothing when wanted_end is already on a boundary.
  const ulong64 end =
      wanted_end + std::min<ulong64>((INDX_BLOCK_SIZE - wanted_end % INDX_BLOCK_SIZE) % INDX_BLOCK_SIZE, room);
  std::vector<byte> blocks;
  // Failing to get the memory is reported as a failed read instead of an exception.
  try {
    blocks.resize(size_t(end - first));
  } catch (...) {
    return false;
  }
  uint32 got = uint32(blocks.size());
  // The read may return less than asked; if it ends at or before offset, nothing of the wanted
  // range arrived.
  if (!m_volume->read_data_range(m_runs, first, blocks.data(), got, false) || got <= offset - first) return false;
  zero_past_initialized(blocks.data(), got, first, m_valid_size);
  restore_index_blocks(blocks.data(), got, first);
  // Of the bytes got, those before offset only served to complete the first block and are not
  // handed over.
  length = uint32(std::min<ulong64>(length, got - (offset - first)));
  std::copy(blocks.begin() + (offset - first), blocks.begin() + (offset - first) + length, buffer);
  return true;
}

bool view_data_source::read_range(byte* buffer, ulong64 offset, uint32& length) const {
  if (!m_valid || !buffer || length == 0) return false;
  // Checked before the subtraction below, which would wrap for a larger offset. With a data size
  // of 100, offset 90 and length 20, length becomes 10.
  if (offset > m_data_size) return false;
  if (length > m_data_size - offset) length = uint32(m_data_size - offset);
  if (length == 0) return false;
  if (!m_runs.empty()) {
    if (!m_volume) return false;
    return read_content(buffer, offset, length);
  }
  // The value's declared length may claim more than the record held.
  if (m_resident_value.empty() || offset >= m_resident_value.size()) return false;
  length = uint32(std::min<ulong64>(length, m_resident_value.size() - offset));
  std::copy(m_resident_value.begin() + offset, m_resident_value.begin() + offset + length, buffer);
  return true;
}

// ---- line formats -----------------------------------------------------------

bool view_text_pattern(const std::string& text, uint32 bytes_per_row, byte_array& pattern) {
  // Cleared first, so the pattern is empty whenever this returns false.
  pattern.clear();
  if (text.empty()) return false;
  if (bytes_per_row != VIEW_ROW_UTF16 && bytes_per_row != VIEW_ROW_WIDE_ASCII) {
    pattern.assign(text.begin(), text.end());
    return true;
  }
  std::vector<ushort16> units;
  if (!utf16_from_utf8(units, text) || units.empty()) return false;
  for (ushort16 unit : units) {
    // Low byte first: "A" becomes the bytes 41 00.
    pattern.push_back(byte(unit & 0xFF));
    pattern.push_back(byte(unit >> 8));
  }
  return true;
}

std::string view_line_offset(ulong64 offset) {
  char text[40];
  const uint32 high = uint32(offset >> 32), low = uint32(offset);
  // Offset 0x123456789 gives "0001 2345 6789:  ", while 0x1234 gives "0000 1234:  ".
  if (high)
    snprintf(text, sizeof text, "%04x %04x %04x:  ", high, low >> 16, low & 0xFFFF);
  else
    snprintf(text, sizeof text, "%04x %04x:  ", low >> 16, low & 0xFFFF);
  return text;
}

namespace {

char printable(byte b) { return b >= 0x20 && b <= 0x7E ? char(b) : '.'; }

// The read buffer of one display.
struct view_read {
  std::unique_ptr<byte[]> bytes;
  uint32 length = 0;
};

bool read_for_lines(view_data_source& source, ulong64 offset, uint32& length, view_read& out) {
  if (length == 0) return false;
  // The cap bounds the allocation too; read_range may then shorten length further, and the caller
  // sees the final value.
  length = std::min(length, VIEW_READ_MAX);
  out.bytes.reset(new (std::nothrow) byte[length]);
  if (!out.bytes || !source.read_range(out.bytes.get(), offset, length)) return false;
  out.length = length;
  // Set only after a successful read, so a failed display keeps the previous position.
  source.m_current_offset = offset;
  return true;
}

// Text lines of row bytes each: the offset column, then the row's text.
void write_text_rows(std::ostream& out, const view_read& data, ulong64 offset, uint32 row,
                     std::string (*text)(const byte*, uint32)) {
  std::string lines;
  // The last row may be short: 100 bytes in rows of 48 give rows of 48, 48 and 4. The cap in
  // read_for_lines keeps at + row from overflowing.
  for (uint32 at = 0; at < data.length; at += row) {
    const uint32 n = std::min(row, data.length - at);
    lines += view_line_offset(offset + at);
    lines += text(data.bytes.get() + at, n);
    lines += '\n';
  }
  out << lines;
}

}  // namespace

std::string ascii_row_text(const byte* p, uint32 n) {
  std::string text(n, '.');
  for (uint32 i = 0; i < n; ++i) text[i] = printable(p[i]);
  return text;
}

std::string wide_ascii_row_text(const byte* p, uint32 n) {
  std::string text;
  for (uint32 i = 0; i + 1 < n; i += 2) {
    const byte lo = p[i], hi = p[i + 1];
    // A pair shows a character only when exactly one byte is zero, in either order: 41 00 and 00
    // 41 both give "A", while 00 00 and 41 42 give a dot. An odd last byte is left out.
    if ((lo == 0) == (hi == 0))
      text += '.';
    else
      text += printable(lo ? lo : hi);
  }
  return text;
}

std::string utf16_row_text(const byte* p, uint32 n) {
  // Surrogate pairs join; a lone surrogate shows as U+FFFD.
  std::vector<ushort16> units;
  units.reserve(n / 2);
  for (uint32 i = 0; i + 1 < n; i += 2) {
    const ushort16 unit = le16_at(p + i);
    // Backspace, line feed and carriage return become dots, so that a row stays on one line.
    units.push_back((unit == 8 || unit == 10 || unit == 13) ? ushort16('.') : unit);
  }
  return utf8_string_from_utf16(units);
}

bool view_data_source::write_hex_lines(std::ostream& out, ulong64 offset, uint32& length) {
  view_read data;
  if (!read_for_lines(*this, offset, length, data)) return false;
  hex_dump_buffer(data.bytes.get(), data.length, out, 0, offset);
  return true;
}

bool view_data_source::write_ascii_lines(std::ostream& out, ulong64 offset, uint32& length) {
  view_read data;
  if (!read_for_lines(*this, offset, length, data)) return false;
  write_text_rows(out, data, offset, VIEW_ROW_ASCII, ascii_row_text);
  return true;
}

bool view_data_source::write_wide_ascii_lines(std::ostream& out, ulong64 offset, uint32& length) {
  view_read data;
  if (!read_for_lines(*this, offset, length, data)) return false;
  write_text_rows(out, data, offset, VIEW_ROW_WIDE_ASCII, wide_ascii_row_text);
  return true;
}

bool view_data_source::write_utf16_lines(std::ostream& out, ulong64 offset, uint32& length) {
  view_read data;
  if (!read_for_lines(*this, offset, length, data)) return false;
  write_text_rows(out, data, offset, VIEW_ROW_UTF16, utf16_row_text);
  return true;
}

bool view_data_source::write_lines(uint32 bytes_per_row, std::ostream& out, ulong64 offset, uint32& length) {
  switch (bytes_per_row) {
    case VIEW_ROW_HEX:
      return write_hex_lines(out, offset, length);
    case VIEW_ROW_ASCII:
      return write_ascii_lines(out, offset, length);
    case VIEW_ROW_UTF16:
      return write_utf16_lines(out, offset, length);
    case VIEW_ROW_WIDE_ASCII:
      return write_wide_ascii_lines(out, offset, length);
    default:
      return false;
  }
}

// ---- search -------------------------------------------------------------------

uint32 view_data_source::search_chunk() const {
  const uint32 granule = read_granule();
  // Rounds down to whole granules after taking the larger value, so the result is at least one
  // granule. A granule of 1 gives 0x8000, and one of 0x10000 gives 0x10000.
  return std::max(VIEW_SEARCH_WINDOW, granule) / granule * granule;
}

bool view_data_source::find(ulong64& hit, const byte_array& pattern, ulong64 start,
                            const std::atomic<bool>* running) const {
  // A hit of 0 is also a valid position, so only the return value tells whether something was
  // found.
  hit = 0;
  stream_search_result result;
  if (!stream_search_forward(reader(), m_data_size, pattern, start, search_chunk(), running, result)) return false;
  hit = result.hit;
  return true;
}

bool view_data_source::find_around(const byte_array& pattern, ulong64 start, const std::atomic<bool>* running,
                                   stream_search_result& out) const {
  return stream_search_around(reader(), m_data_size, pattern, start, search_chunk(), running, out);
}

stream_reader view_data_source::reader() const {
  // The reader holds a pointer to this source, so it must not outlive it, and it reads whatever
  // stream the source holds at the time of the call.
  return [this](byte* buffer, ulong64 offset, uint32& length) { return read_range(buffer, offset, length); };
}

std::string view_find_message(const stream_search_result& result, const std::string& missing, ulong64 data_size) {
  char text[160];
  switch (result.end) {
    case stream_search_end::found:
      if (!result.wrapped) return "";
      snprintf(text, sizeof text, "Found at 0x%08llx (searched past the end, from the start)",
               static_cast<unsigned long long>(result.hit));
      return text;
    case stream_search_end::not_found:
      snprintf(text, sizeof text, ": the whole stream (0x%08llx bytes) was searched",
               static_cast<unsigned long long>(data_size));
      // The missing text is joined outside the fixed buffer, so its length does not matter.
      return missing + text;
    case stream_search_end::read_failed:
      snprintf(text, sizeof text, "Search stopped: can't read the stream's data at offset 0x%08llx",
               static_cast<unsigned long long>(result.failed_at));
      return text;
    case stream_search_end::stopped:
      break;
  }
  return "";
}

// ---- export -------------------------------------------------------------------

ulong64 view_export_size(const view_data_source& source) {
  // Counts the bytes held, not the declared length, because the export writes exactly those.
  if (!source.m_resident_value.empty()) return source.m_resident_value.size();
  if (source.m_runs.empty() || !source.m_volume) return 0;
  return source.m_data_size;
}

view_export_result export_view_data(const view_data_source& source, std::ostream& out, std::atomic<ulong64>* current,
                                    std::atomic<bool>* running, ulong64& failed_at) {
  failed_at = 0;
  // A null running means that the export cannot be cancelled.
  auto still_running = [running] { return !running || running->load(); };
  if (!source.m_resident_value.empty()) {
    if (!out.write(reinterpret_cast<const char*>(source.m_resident_value.data()),
                   std::streamsize(source.m_resident_value.size())))
      return view_export_result::write_failed;
    if (current) *current = source.m_resident_value.size();
    return view_export_result::done;
  }
  if (source.m_runs.empty() || !source.m_volume) return view_export_result::done;
  const ulong64 total = view_export_size(source);
  // Pieces start at multiples of the granule: no unit is decoded twice.
  const uint32 granule = source.read_granule();
  // Rounds up to whole granules: a granule of 1 or 0x2000 keeps 0x10000, and one of 0x20000 gives
  // 0x20000.
  const uint32 piece_size = (VIEW_EXPORT_PIECE + granule - 1) / granule * granule;
  std::unique_ptr<byte[]> piece(new (std::nothrow) byte[piece_size]);
  // A failed allocation is reported as a failed read with failed_at still 0.
  if (!piece) return view_export_result::read_failed;
  for (ulong64 done = 0; done < total;) {
    if (!still_running()) return view_export_result::cancelled;
    uint32 length = uint32(std::min<ulong64>(piece_size, total - done));
    // Any length left from read_range is at most the piece size, and a zero length must end the
    // loop, since done would no longer advance.
    if (!source.read_range(piece.get(), done, length) || length == 0) {
      failed_at = done;
      return view_export_result::read_failed;
    }
    if (!out.write(reinterpret_cast<const char*>(piece.get()), length)) {
      // This is the start of the piece; some of its bytes may have been written already.
      failed_at = done;
      return view_export_result::write_failed;
    }
    // Advances by the bytes actually read, so a short read is continued from where it ended. A
    // total of 150000 goes out as 65536, 65536 and 18928 when the granule is 1.
    done += length;
    if (current) *current = done;
  }
  // Buffered bytes may fail to reach the file only now, so success is not reported before the
  // flush.
  if (!out.flush()) return view_export_result::write_failed;
  return view_export_result::done;
}
