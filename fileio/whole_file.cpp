/*
 * Reads the head of a file into memory by path, tests for and appends byte-order marks, and walks
 * an open uni::fileio in pieces without loading it whole. The copy and dump members check the
 * range, set the file position and share one loop that reads on from there. The chunk and line
 * walks pass an explicit offset with their reads instead, and hand what they find to a callback.
 * The line walk uses the mark testers on its first chunk to choose the decoding, and carries an
 * unfinished line from chunk to chunk.
 */
#include "fileio/whole_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "util/console_status.h"
#include "util/text_lines.h"

namespace {

const uint32 DEFAULT_RANGE_PIECE = 0x400000;
// Kept even, so that with full reads the two-byte units of UTF-16 text are not split between
// chunks.
const ulong64 LINE_CHUNK = 0x100000;
// A line that grows past this without a line end is handed over as it is,
// so a file without line ends never needs more than this in memory.
const size_t LINE_LIMIT = 0x4000000;
const uint32 COPY_PROGRESS_EVERY = 31;
const uint32 DUMP_PROGRESS_EVERY = 71;

// Opens read-only and hands the reader the byte count to take.
template <class OUT, class READ>
bool read_head(OUT& out, const std::string& path, uint32 maximum, READ read) {
  out.clear();
  if (path.empty() || maximum == 0) return false;
  uni::fileio file(path, true);
  if (!file.is_open()) return false;
  ulong64 size = file.get_size();
  if (size == 0) return false;
  return read(file, std::min<ulong64>(maximum, size));
}

bool starts_with(const byte* data, const byte* mark, size_t n) { return data && std::memcmp(data, mark, n) == 0; }

const byte BOM_UTF_EBCDIC[] = {0xDD, 0x73, 0x66, 0x73};
const byte BOM_UTF7[] = {0x2B, 0x2F, 0x76};
const byte BOM_BOCU1[] = {0xFB, 0xEE, 0x28};
const byte BOM_SCSU[] = {0x0E, 0xFE, 0xFF};
const byte BOM_UCS4_2143[] = {0x00, 0x00, 0xFF, 0xFE};
const byte BOM_UTF32BE[] = {0x00, 0x00, 0xFE, 0xFF};
const byte BOM_UTF16LE[] = {0xFF, 0xFE};
const byte BOM_UTF16BE[] = {0xFE, 0xFF};
const byte BOM_UTF8[] = {0xEF, 0xBB, 0xBF};

// The mark comes as an array reference so that N is taken from its declaration; a plain pointer
// would not compile, which keeps length and bytes in step.
template <size_t N>
void append_mark(byte_array& out, const byte (&mark)[N]) {
  out.insert(out.end(), mark, mark + N);
}

}  // namespace

bool read_file_bytes(byte_array& out, const std::string& path, uint32 maximum) {
  return read_head(out, path, maximum, [&](uni::fileio& file, ulong64 n) { return file.read_bytes_at(out, n, 0); });
}

bool read_file_text(std::string& out, const std::string& path, uint32 maximum) {
  return read_head(out, path, maximum, [&](uni::fileio& file, ulong64 n) { return file.read_text_at(out, n, 0); });
}

bool is_bom_utf_ebcdic(const byte* data) { return starts_with(data, BOM_UTF_EBCDIC, sizeof BOM_UTF_EBCDIC); }
bool is_bom_utf7(const byte* data) { return starts_with(data, BOM_UTF7, sizeof BOM_UTF7); }
bool is_bom_bocu1(const byte* data) { return starts_with(data, BOM_BOCU1, sizeof BOM_BOCU1); }
bool is_bom_scsu(const byte* data) { return starts_with(data, BOM_SCSU, sizeof BOM_SCSU); }
bool is_bom_ucs4_2143(const byte* data) { return starts_with(data, BOM_UCS4_2143, sizeof BOM_UCS4_2143); }
bool is_bom_utf32be(const byte* data) { return starts_with(data, BOM_UTF32BE, sizeof BOM_UTF32BE); }
bool is_bom_utf16le(const byte* data) { return starts_with(data, BOM_UTF16LE, sizeof BOM_UTF16LE); }
bool is_bom_utf16be(const byte* data) { return starts_with(data, BOM_UTF16BE, sizeof BOM_UTF16BE); }
bool is_bom_utf8(const byte* data) { return starts_with(data, BOM_UTF8, sizeof BOM_UTF8); }
void append_bom_utf_ebcdic(byte_array& out) { append_mark(out, BOM_UTF_EBCDIC); }
void append_bom_utf7(byte_array& out) { append_mark(out, BOM_UTF7); }
void append_bom_bocu1(byte_array& out) { append_mark(out, BOM_BOCU1); }
void append_bom_scsu(byte_array& out) { append_mark(out, BOM_SCSU); }
void append_bom_ucs4_2143(byte_array& out) { append_mark(out, BOM_UCS4_2143); }
void append_bom_utf32be(byte_array& out) { append_mark(out, BOM_UTF32BE); }
void append_bom_utf16le(byte_array& out) { append_mark(out, BOM_UTF16LE); }
void append_bom_utf16be(byte_array& out) { append_mark(out, BOM_UTF16BE); }
void append_bom_utf8(byte_array& out) { append_mark(out, BOM_UTF8); }

// ---------------------------------------------------------------- uni::fileio members

namespace uni {

bool fileio::position_at(ulong64 offset) {
  if (m_in_memory) {
    m_position = offset;
    return true;
  }
  // off64_t is signed: an offset above INT64_MAX would turn negative in the cast, so it is refused
  // before the seek.
  if (offset > static_cast<ulong64>(INT64_MAX)) return false;
  return ::lseek64(m_fd, static_cast<off64_t>(offset), SEEK_SET) != -1;
}

namespace {

// The shared loop of copy_range_to and dump_range_to_stream: reads pieces at
// the current position and hands each to put; a failed or empty read or a
// failed put gives false.
template <class PUT>
bool copy_pieces(fileio& source, ulong64 count, uint32 piece, bool progress, uint32 progress_every, PUT put) {
  // A range smaller than a piece shrinks the buffer: 10 bytes with a piece of 0x400000 allocate
  // 10. The cast loses nothing, since count is below a 32-bit value here.
  if (piece > count) piece = static_cast<uint32>(count);
  if (count == 0) return true;
  std::unique_ptr<byte[]> buffer(new (std::nothrow) byte[piece]);
  if (!buffer) return false;
  ulong64 done = 0;
  for (uint32 index = 0; done < count; ++index) {
    uint32 n = static_cast<uint32>(std::min<ulong64>(piece, count - done));
    // n is at least 1 going in, so a 0 afterwards comes from the read; leaving then keeps the loop
    // from spinning with done unchanged.
    if (!source.read(buffer.get(), n) || n == 0) return false;
    if (progress && index % progress_every == 0)
      print_status("percent done %4.2f", static_cast<double>(done) * 100.0 / static_cast<double>(count));
    if (!put(buffer.get(), n)) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool fileio::copy_range_to(fileio& target, ulong64 offset, ulong64 length, ulong64 target_offset, uint32 piece,
                           bool progress) {
  if (!is_open() || length == 0) return false;
  if (piece == 0) piece = DEFAULT_RANGE_PIECE;
  ulong64 size = get_size();
  // An offset equal to the size passes and gives a count of 0, which copy_pieces answers with
  // true; an empty source gives false. Testing the offset here also keeps size - offset below from
  // wrapping.
  if (offset > size || !position_at(offset) || size == 0) return false;
  ulong64 count = std::min(length, size - offset);
  // target_offset is this call's own copy, moved on after a successful write, so the pieces land
  // end to end. After a failure the pieces written before it stay in target.
  bool ok = copy_pieces(*this, count, piece, progress, COPY_PROGRESS_EVERY, [&](const byte* p, uint32 n) {
    if (!target.write_at(p, n, target_offset)) return false;
    target_offset += n;
    return true;
  });
  if (progress) clear_console_line();
  return ok;
}

bool fileio::dump_range_to_stream(std::ostream& out, ulong64 offset, ulong64 length, uint32 piece, bool progress) {
  if (!is_open() || length == 0) return false;
  if (piece == 0) piece = DEFAULT_RANGE_PIECE;
  ulong64 size = get_size();
  if (offset > size || !position_at(offset) || size == 0) return false;
  ulong64 count = std::min(length, size - offset);
  return copy_pieces(*this, count, piece, progress, DUMP_PROGRESS_EVERY, [&](const byte* p, uint32 n) {
    out.write(reinterpret_cast<const char*>(p), n);
    return static_cast<bool>(out);
  });
}

bool fileio::for_each_chunk(chunk_callback callback, int value, uint32 chunk_length, uint32 overlap, ulong64 start) {
  if (!is_open() || !callback || chunk_length == 0) return false;
  const ulong64 size = get_size();
  if (start >= size) return true;
  if (size - start < chunk_length) {
    chunk_length = static_cast<uint32>(size - start);
    overlap = 0;
  }
  std::unique_ptr<byte[]> buffer(new (std::nothrow) byte[chunk_length]);
  if (!buffer) return false;
  ulong64 offset = start;
  uint32 n = chunk_length;
  // With size 25, chunk length 10 and overlap 2, the calls get offset 0 with 10 bytes, 8 with 10,
  // 16 with 9 and 23 with 2: a chunk's last bytes open the next one, and the final two come again
  // in a short call of their own.
  while (offset < size && n > 0) {
    if (!read_at(buffer.get(), n, offset) || n == 0) break;
    // An overlap as long as the chunk would hold the offset in place. Once set to 0 it stays 0 for
    // the rest of the walk.
    if (overlap >= n) overlap = 0;
    callback(*this, value, buffer.get(), n, overlap, offset);
    offset += n - overlap;  // overlap < n: always moves on
    if (offset < size && offset + n > size) n = static_cast<uint32>(size - offset);
  }
  return true;
}

bool fileio::scan_text_lines(line_callback callback, int value, bool trim, bool skip_empty, bool progress,
                             ulong64 max_lines, bool boms) {
  if (!is_open() || !m_crlf || !callback) return false;
  const ulong64 size = get_size();
  const ulong64 capacity = std::min(size, LINE_CHUNK);
  std::string chunk;
  try {
    chunk.reserve(static_cast<size_t>(capacity));
  } catch (...) {
    return false;
  }
  std::vector<std::string> lines;
  std::string pending;
  ulong64 offset = 0, total = 0;
  bool utf16 = false;
  bool stop = false;

  // Hands over the lines (cut to what max_lines still allows).
  auto deliver = [&]() {
    total += lines.size();
    size_t count = lines.size();
    // With max_lines 10, 7 lines handed over before and 5 now, total is 12, so count drops from 5
    // to 3 and the scan stops. A total of exactly 10 cuts nothing but stops as well.
    if (total >= max_lines) {
      count -= static_cast<size_t>(total - max_lines);
      stop = true;
    }
    // lines may hold more than count entries, so the callback must go by count. offset is where
    // the current chunk starts, which is past the start of a line begun in an earlier chunk.
    if (count) callback(*this, value, &lines, count, offset);
  };

  while (offset < size && !stop) {
    uint32 read_n = static_cast<uint32>(std::min(capacity, size - offset));
    if (!read_text_at(chunk, read_n, offset) || chunk.empty()) break;
    // Taken from what arrived, before a mark is cut off or UTF-16 is decoded, so that offset keeps
    // moving in file bytes.
    read_n = static_cast<uint32>(chunk.size());
    // More than two bytes are needed because the UTF-8 tester compares three. The utf16 flag set
    // here holds for the later chunks too.
    if (boms && offset == 0 && chunk.size() > 2) {
      if (is_bom_utf16le(reinterpret_cast<const byte*>(chunk.data()))) {
        chunk.erase(0, 2);
        utf16 = true;
      } else if (is_bom_utf8(reinterpret_cast<const byte*>(chunk.data()))) {
        chunk.erase(0, 3);
      }
    }
    if (utf16) {
      std::vector<ushort16> units;
      std::string text;
      utf16_units_from_bytes(units, reinterpret_cast<const byte*>(chunk.data()), chunk.size());
      if (!units.empty()) utf8_from_utf16_vector(text, units);
      chunk.swap(text);
    }
    // The end of the file is judged by the bytes taken from it, not by the
    // length of the text they became.
    const bool at_end = offset + read_n >= size;
    uint32 consumed = 0;
    lines.clear();
    if (!chunk.empty())
      split_complete_lines(&consumed, lines, chunk.data(), static_cast<uint32>(chunk.size()), trim, skip_empty);
    if (!lines.empty() || consumed != 0) {
      if (at_end && consumed < chunk.size()) {
        lines.push_back(chunk.substr(consumed));
        consumed = static_cast<uint32>(chunk.size());
      }
    } else {
      pending += chunk;
      consumed = static_cast<uint32>(chunk.size());
      // With text chunks of 1 MiB and no line end, 64 of them make exactly LINE_LIMIT and are
      // still held; the 65th passes it and the whole is handed over.
      if (at_end || pending.size() > LINE_LIMIT) {
        lines.push_back(pending);
        pending.clear();
      } else {
        offset += read_n;
        continue;
      }
    }
    // Joins the part carried over: pending "ab" and a chunk that starts with "cd" and a line end
    // give "abcd" as the first line. When the branch above handed pending over, it is already
    // empty and is not added twice.
    if (!pending.empty()) {
      if (lines.empty())
        lines.push_back(pending);
      else
        lines[0].insert(0, pending);
      pending.clear();
    }
    if (!lines.empty()) deliver();
    if (stop) break;
    // consumed may equal the chunk's length, where append adds nothing; a larger value would
    // throw.
    pending.append(chunk, consumed, std::string::npos);
    if (progress) {
      double part = max_lines == ~0ull ? static_cast<double>(offset) / static_cast<double>(size)
                                       : static_cast<double>(total) / static_cast<double>(max_lines);
      print_status("percent done %d\n", static_cast<int>(part * 100.0));
    }
    offset += read_n;
  }
  if (progress) clear_console_line();
  return true;
}

}  // namespace uni
