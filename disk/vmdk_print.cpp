// Text dumps of hosted sparse VMDK files: header, grain directory and
// tables, descriptor lines, summaries, the same over a chain, and the
// volumes of a VMDK held in a buffer or a stream.
#include <iomanip>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "disk/partition_list.h"
#include "disk/vmdk_disk.h"
#include "disk/vmdk_extent.h"
#include "fileio/text_conversions.h"
#include "util/byte_span.h"

namespace {

// These settings stay on the stream after a dump ends, so the caller gets it back in zero-filled
// hexadecimal. Width is not among them: setw covers one value only and is repeated before each
// number.
void hex_mode(std::ostream& os) { os << std::hex << std::right << std::setfill('0') << std::nouppercase; }

void end_line(std::ostream& os) { os << std::endl; }

// Relies on hex_mode having run on the stream: offset 77 then shows as 0x0000004d.
void field_prefix(std::ostream& os, uint32 offset, const char* label) {
  os << "0x" << std::setw(8) << offset << " : " << label;
}

// A field counted in sectors: the value, then its bytes and the ending.
void sector_field(std::ostream& os, uint32 offset, const char* label, ulong64 value, const char* ending) {
  field_prefix(os, offset, label);
  // The product shows the same field in bytes: a capacity of 0x800 sectors gives 0x100000.
  os << std::setw(16) << value << " sectors, 0x" << std::setw(16) << value * VMDK_SECTOR << ending;
  end_line(os);
}

// Rows of up to eight entries; each row starts with "0x", its label in 8
// digits and " : ".
void entry_rows(std::ostream& os, const std::vector<uint32>& entries, ulong64 first_label, ulong64 label_step) {
  // Labels advance by label_step per entry, so with a first label of 0x2a00 and a step of 4 the
  // second row starts at 0x2a20.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i % 8 == 0) os << "0x" << std::setw(8) << first_label + label_step * i << " : ";
    os << std::setw(8) << entries[i] << " ";
    if (i % 8 == 7) end_line(os);
  }
  // Ends a partly filled row. When the count is a multiple of eight, or zero, the row is already
  // closed and this adds a blank line.
  end_line(os);
}

const char* const directory_heading = "---- Grain Directory [offsets in sectors] ----";

}  // namespace

// Checks nothing, not even the magic, so a header can be dumped before its geometry has been
// accepted. Leaves the stream in hexadecimal.
void print_sparse_extent_header(const sparse_extent_header& h, std::ostream& os) {
  hex_mode(os);
  field_prefix(os, SEH_MAGIC, "magic number:            0x");
  os << std::setw(8) << h.magic() << " [";
  // The number above is the little-endian value 564d444b; the bytes in file order read KDMV.
  for (int i = 0; i < 4; ++i) os << char(h.m_bytes[SEH_MAGIC + i]);
  os << "]";
  end_line(os);
  field_prefix(os, SEH_VERSION, "version:                 0x");
  os << std::setw(8) << h.version();
  end_line(os);
  field_prefix(os, SEH_FLAGS, "flags:                   0x");
  os << std::setw(8) << h.flags();
  end_line(os);
  static const struct {
    uint32 bit;
    const char* text;
  } flag_lines[] = {{VMDK_FLAG_NEWLINE_TEST, "\t- valid new line detection"},
                    {VMDK_FLAG_REDUNDANT_GT, "\t- redundant grain table present"},
                    {VMDK_FLAG_COMPRESSED, "\t- grains are compressed"},
                    {VMDK_FLAG_MARKERS, "\t- markers exist"}};
  // Tests each listed bit on its own; a flag without a row here shows only in the hexadecimal
  // value above.
  for (const auto& f : flag_lines) {
    if (h.flags() & f.bit) {
      os << f.text;
      end_line(os);
    }
  }
  sector_field(os, SEH_CAPACITY, "capacity:                0x", h.capacity(), " bytes");
  sector_field(os, SEH_GRAIN_SIZE, "grain size:              0x", h.grain_size(), " bytes");
  sector_field(os, SEH_DESCRIPTOR_OFFSET, "descriptor offset:       0x", h.descriptor_offset(), " abs offset");
  sector_field(os, SEH_DESCRIPTOR_SIZE, "descriptor size:         0x", h.descriptor_size(), " bytes");
  field_prefix(os, SEH_GTES_PER_TABLE, "grain entries per table: 0x");
  os << std::setw(8) << h.gtes_per_table();
  end_line(os);
  sector_field(os, SEH_RGD_OFFSET, "dup grain dir offset:    0x", h.rgd_offset(), " abs offset");
  sector_field(os, SEH_GD_OFFSET, "grain dir offset:        0x", h.gd_offset(), " abs offset");
  sector_field(os, SEH_OVERHEAD, "overhead for metadata:   0x", h.overhead(), " abs offset");
  static const struct {
    uint32 offset;
    const char* label;
  } byte_fields[] = {{SEH_UNCLEAN_SHUTDOWN, "unclean shutdown:        0x"},
                     {SEH_SINGLE_EOL, "signal EOL character:    0x"},
                     {SEH_NON_EOL, "non EOL character:       0x"},
                     {SEH_DOUBLE_EOL_1, "double EOL char (1st):   0x"},
                     {SEH_DOUBLE_EOL_2, "double EOL char (2nd):   0x"}};
  for (const auto& f : byte_fields) {
    field_prefix(os, f.offset, f.label);
    // The cast makes the stream print a number; a byte-sized character type would come out as a
    // raw character such as a line feed.
    os << std::setw(2) << uint32(h.m_bytes[f.offset]);
    end_line(os);
  }
  field_prefix(os, SEH_COMPRESSION, "compression algorithm:   0x");
  os << std::setw(4) << h.compression();
  end_line(os);
  field_prefix(os, SEH_PAD, "pad for 433 (0x1b1) bytes");
  end_line(os);
}

// Labels are file offsets of the entries, worked out from the header's gd_offset: a directory at
// sector 0x15 starts at 0x2a00. Fails without output unless the extent is loaded.
bool vmdk_extent::print_grain_directory(std::ostream& os) const {
  if (!m_ready) return false;
  hex_mode(os);
  os << directory_heading;
  end_line(os);
  entry_rows(os, m_grain_directory, m_header.gd_offset() * VMDK_SECTOR, 4);
  return true;
}

bool vmdk_extent::print_grain_table(uint32 table, std::ostream& os) const {
  if (!m_ready || table >= m_grain_tables.size()) return false;
  hex_mode(os);
  const ulong64 table_bytes = ulong64(m_header.gtes_per_table()) * 4;
  // The label counts tables as lying back to back from the first one. With 512 entries a table
  // takes 2048 bytes, so table 3 is labelled from 0x1800 past m_first_table_offset.
  entry_rows(os, m_grain_tables[table], m_first_table_offset + table * table_bytes, 4);
  return true;
}

// Does not look at m_ready and returns true even with no lines. Numbers take the stream's current
// base and fill: after a header dump, index 16 shows as 10.
bool vmdk_extent::print_descriptor(std::ostream& os) const {
  for (size_t i = 0; i < m_descriptor_lines.size(); ++i) {
    os << std::setw(2) << i << " : " << wide_to_utf8(m_descriptor_lines[i]);
    end_line(os);
  }
  return true;
}

bool vmdk_extent::print_summary(std::ostream& os) const {
  if (!m_ready) return false;
  print_sparse_extent_header(m_header, os);
  end_line(os);
  print_descriptor(os);
  // Zero means no first grain was recorded, and the volume part is left out.
  if (m_first_grain_offset != 0) {
    end_line(os);
    os << "MBR offset: " << std::hex << std::setw(8) << m_first_grain_offset;
    end_line(os);
    for (size_t i = 0; i < m_volume_offsets.size(); ++i) {
      // m_volume_offsets count from the first grain, so the sum is the file offset: 0x10000 plus
      // 0x100000 gives 0x110000. The index is decimal, and hex is set again for the offset and
      // whatever follows.
      os << "Volume " << std::dec << std::setw(2) << i << std::hex << std::setw(8)
         << m_first_grain_offset + m_volume_offsets[i];
      end_line(os);
    }
  }
  return true;
}

// Walks the chain in order, printing a rule and the path before calling fn on each extent. The
// result of fn is not looked at, so true means only that the disk was ready. The body lives here,
// so code in other source files cannot instantiate it.
template <typename Fn>
bool vmdk_disk::print_each(std::ostream& os, Fn fn) const {
  if (!m_ready) return false;
  for (const vmdk_extent* e : m_chain) {
    // The chain may hold null entries, which print nothing.
    if (!e) continue;
    os << " ------------------------------------------------------- ";
    end_line(os);
    os << wide_to_utf8(e->m_wide_path);
    end_line(os);
    fn(*e);
    end_line(os);
  }
  return true;
}

// An extent with no table of this number still prints its heading, since print_grain_table returns
// false before writing.
bool vmdk_disk::print_grain_tables(uint32 table, std::ostream& os) const {
  return print_each(os, [&](const vmdk_extent& e) { e.print_grain_table(table, os); });
}

bool vmdk_disk::print_grain_directories(std::ostream& os) const {
  return print_each(os, [&](const vmdk_extent& e) { e.print_grain_directory(os); });
}

bool vmdk_disk::print_summaries(std::ostream& os) const {
  return print_each(os, [&](const vmdk_extent& e) { e.print_summary(os); });
}

bool vmdk_disk::print_descriptors(std::ostream& os) const {
  return print_each(os, [&](const vmdk_extent& e) { e.print_descriptor(os); });
}

// Labels are entry numbers here, not file offsets: rows start at 0, 8, 0x10 and so on.
bool print_grain_directory_from_buffer(const byte* buf, ulong64 length, std::ostream& os) {
  std::vector<uint32> directory;
  if (!extract_grain_directory(buf, length, directory)) return false;
  hex_mode(os);
  os << directory_heading;
  end_line(os);
  entry_rows(os, directory, 0, 1);
  return true;
}

namespace {

// Size of a seekable input stream, left at its start; false when bad.
bool stream_size(std::istream& in, ulong64& size) {
  // Drops an end-of-file or failure state left by earlier use; otherwise the seeks below would
  // fail.
  in.clear();
  if (!in.good()) return false;
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  // tellg gives -1 on a stream that cannot seek, so the sign is tested before the cast to
  // unsigned.
  if (end < 0 || !in.good()) return false;
  size = ulong64(end);
  return true;
}

// Reads len bytes at offset; bytes past the end of the stream stay zero.
bool stream_read(std::istream& in, ulong64 offset, byte* buf, ulong64 len, bool allow_short) {
  // Zeroing first gives a short read a defined tail, which callers passing allow_short depend on.
  std::fill(buf, buf + len, byte(0));
  in.clear();
  in.seekg(std::streamoff(offset), std::ios::beg);
  if (!in.good()) return false;
  in.read(reinterpret_cast<char*>(buf), std::streamsize(len));
  // A short read sets the end and failure bits. The count decides the result, and the state is
  // cleared so that the next call can seek.
  const bool whole = ulong64(in.gcount()) == len;
  in.clear();
  return whole || allow_short;
}

// Appends to volumes without clearing it. The base decides what the offsets mean: the buffer
// caller passes 0 and gets offsets within the head, the stream caller passes the grain's offset
// and gets stream offsets. A start sector of 2048 with 512-byte sectors gives 1048576 plus base.
void volumes_of_head(const byte* head, ulong64 len, ulong64 base, std::vector<ulong64>& volumes) {
  partition_list list;
  // The second form is tried only when the first fails, and its own result is not checked; the
  // loop takes whatever the list then holds.
  if (!build_partition_list_from_buffer(head, len, list, false, false))
    build_partition_list_from_buffer(head, len, list, true, false);
  for (const partition_stats& p : list) volumes.push_back(p.m_start_sector * p.m_sector_size + base);
}

}  // namespace

bool dump_grain_directory_of_stream(std::istream& in, std::ostream& os) {
  ulong64 size = 0;
  if (!stream_size(in, size) || size <= SEH_SIZE) return false;
  sparse_extent_header h;
  if (!stream_read(in, 0, h.m_bytes, SEH_SIZE, false) || h.magic() != VMDK_MAGIC) return false;
  const ulong64 overhead = h.overhead();
  // The metadata area is read whole: it must lie inside the stream.
  if (overhead > size / VMDK_SECTOR) return false;
  // The extra byte keeps the array non-empty when overhead is 0, and nothrow turns a failed
  // allocation into a false return.
  std::unique_ptr<byte[]> meta(new (std::nothrow) byte[size_t(overhead * VMDK_SECTOR) + 1]);
  if (!meta || !stream_read(in, 0, meta.get(), overhead * VMDK_SECTOR, false)) return false;
  return print_grain_directory_from_buffer(meta.get(), overhead * VMDK_SECTOR, os);
}

// Takes the sector just after the metadata as the first grain, without reading the grain tables:
// an overhead of 128 puts it at byte 65536. Both outputs are reset first and stay empty on
// failure. True does not promise that volumes were found.
bool vmdk_volume_offsets_from_buffer(const byte* buf, ulong64 length, ulong64& first_grain_offset,
                                     std::vector<ulong64>& volumes, bool dump) {
  first_grain_offset = 0;
  volumes.clear();
  byte_span s(buf, buf ? size_t(length) : 0);
  if (length <= SEH_SIZE || s.u32(SEH_MAGIC) != VMDK_MAGIC) return false;
  sparse_extent_header h;
  std::copy(buf, buf + SEH_SIZE, h.m_bytes);
  // Printed before the overhead is checked, so the dump can appear even when the call returns
  // false.
  if (dump) print_sparse_extent_header(h, std::cout);
  const ulong64 overhead = h.overhead();
  if (overhead == 0 || overhead > length / VMDK_SECTOR) return false;
  const ulong64 at = overhead * VMDK_SECTOR;
  // An overhead equal to the whole length passes the test above but leaves no sector to read; this
  // catches it.
  if (!s.has(at, VMDK_SECTOR)) return false;
  first_grain_offset = at;
  volumes_of_head(buf + at, length - at, 0, volumes);
  return true;
}

// Finds the first grain through the tables: first non-zero directory entry, then first non-zero
// entry of that table. A failure after the overhead check leaves first_grain_offset non-zero, so
// callers must go by the return value.
bool vmdk_volume_offsets_from_stream(std::istream& in, ulong64& first_grain_offset, std::vector<ulong64>& volumes,
                                     bool dump) {
  first_grain_offset = 0;
  volumes.clear();
  ulong64 size = 0;
  if (!stream_size(in, size)) return false;
  const uint32 work_size = 16384;
  std::vector<byte> work(work_size);
  if (!stream_read(in, 0, work.data(), SEH_SIZE, false)) return false;
  sparse_extent_header h;
  std::copy(work.begin(), work.begin() + SEH_SIZE, h.m_bytes);
  if (h.magic() != VMDK_MAGIC) return false;
  if (dump) print_sparse_extent_header(h, std::cout);
  const ulong64 overhead = h.overhead();
  // The order matters: the division test bounds overhead, so the later product and subtraction
  // cannot wrap.
  if (overhead == 0 || overhead > size / VMDK_SECTOR || size - overhead * VMDK_SECTOR < VMDK_SECTOR) return false;
  first_grain_offset = overhead * VMDK_SECTOR;
  const ulong64 gd = h.gd_offset();
  // A full work buffer must follow the start of the directory, though only its first 512 entries
  // (2048 bytes) are searched.
  if (gd > size / VMDK_SECTOR || size - gd * VMDK_SECTOR < work_size) return false;
  if (!stream_read(in, gd * VMDK_SECTOR, work.data(), work_size, false)) return false;
  byte_span w(work.data(), work.size());
  ulong64 table = 0;
  // The span w looks at work itself, so after each stream_read the same view shows the new data.
  // An entry of 0x80 becomes byte 65536.
  for (uint32 i = 0; i < 512 && !table; ++i) table = ulong64(w.u32(4 * i)) * VMDK_SECTOR;
  if (!table || table >= size) return false;
  // A table near the end of the stream may be cut short; the missing entries read as zero and are
  // passed over.
  if (!stream_read(in, table, work.data(), work_size, true)) return false;
  ulong64 grain = 0;
  for (uint32 i = 0; i < 512 && !grain; ++i) grain = ulong64(w.u32(4 * i)) * VMDK_SECTOR;
  if (!grain || grain >= size) return false;
  // Replaces the estimate taken from the overhead with the offset found in the table.
  first_grain_offset = grain;
  if (!stream_read(in, grain, work.data(), VMDK_SECTOR, true)) return false;
  volumes_of_head(work.data(), VMDK_SECTOR, grain, volumes);
  return true;
}
