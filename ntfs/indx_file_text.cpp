#include "ntfs/indx_file_text.h"

#include <algorithm>

#include "fileio/fileio.h"
#include "fileio/input_kind.h"
#include "fileio/path_text.h"
#include "ntfs/record_dumps.h"
#include "util/byte_array.h"

const char* const indx_block_separator = " -------------------------- ";

namespace {

const uint32 first_block_size = 4096;
const uint32 usa_count_offset = 6;
// Bytes read from the file at a time (at least the largest block an
// update-sequence count can describe: 65534 x 512).
const uint32 read_window = 32 * 1024 * 1024;

// The bytes of a source between two offsets, from memory or from a file
// read a window at a time.
class block_source {
 public:
  virtual ~block_source() = default;
  // A view of length bytes at offset; empty when they are not all there.
  virtual byte_span at(ulong64 offset, uint32 length) = 0;
};

class memory_source : public block_source {
 public:
  explicit memory_source(byte_span data) : m_data(data) {}
  byte_span at(ulong64 offset, uint32 length) override {
    byte_span out;
    if (!m_data.sub(offset, length, out)) return byte_span();
    return out;
  }

 private:
  byte_span m_data;
};

class file_source : public block_source {
 public:
  file_source(uni::fileio& file, ulong64 size) : m_file(file), m_size(size) {}
  byte_span at(ulong64 offset, uint32 length) override {
    if (offset > m_size || length > m_size - offset) return byte_span();
    if (offset < m_start || offset + length > m_start + m_window.size()) {
      const ulong64 want = std::min<ulong64>(std::max(read_window, length), m_size - offset);
      if (!m_file.read_bytes_at(m_window, want, offset) || m_window.size() < length) {
        m_window.clear();
        return byte_span();
      }
      m_start = offset;
    }
    return byte_span(m_window.data() + (offset - m_start), length);
  }

 private:
  uni::fileio& m_file;
  ulong64 m_size;
  ulong64 m_start = 0;
  byte_array m_window;
};

void walk_blocks(block_source& source, ulong64 size, std::ostream& out) {
  uint32 block_size = first_block_size;
  byte_array block;
  for (ulong64 offset = 0; offset < size; offset += block_size) {
    const byte_span head = source.at(offset, std::min<ulong64>(8, size - offset));
    if (!head.matches(0, "INDX", 4)) continue;
    const uint32 count = head.u16(usa_count_offset);
    block_size = count <= 8 ? first_block_size : (count - 1) * 512;
    // A block that would reach past the end of the file is not dumped.
    const byte_span whole = source.at(offset, block_size);
    if (whole.empty()) continue;
    out << indx_block_separator << "\n";
    // The dumper fixes the block up: hand it a copy.
    block.assign(whole.data(), whole.data() + whole.size());
    dump_indx_record("$I30", block.data(), block_size, 512, out, int32(offset));
  }
}

}  // namespace

void indx_blocks_text(byte_span data, std::ostream& out) {
  memory_source source(data);
  walk_blocks(source, data.size(), out);
}

bool indx_file_text(const std::wstring& path, std::ostream& out) {
  uni::fileio file;
  if (!file.open(path, false)) return false;
  // A file or a device of INDX blocks, as the input rule says, read at
  // random: its size is the rule's.
  input_shape shape;
  int error = 0;
  if (!input_shape_of(path_bytes_from_wide(path), file.fd(), shape, error) || !shape.is_random()) return false;
  const ulong64 size = shape.size;
  byte_array head;
  if (!file.read_bytes_at(head, 256, 0)) return false;
  if (!byte_span(head.data(), head.size()).matches(0, "INDX", 4) || size > INDX_FILE_MAX) return false;
  file_source source(file, size);
  walk_blocks(source, size, out);
  return true;
}
