/*
 * Opens one sparse VMDK file and tells where each byte of the virtual disk lies in it. load checks
 * the file's shape and header, reads the embedded descriptor, works out the grain sizes, then
 * takes the grain directory and tables into memory and looks for partitions; each step relies on
 * values set by the ones before. Afterwards grain_at turns a disk offset into a table entry and a
 * file offset, and the mapping and reading calls are built on it. Until m_ready is set these
 * lookups find nothing. A failed load leaves its reason in m_refusal.
 */
#include "disk/vmdk_extent.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "disk/partition_list.h"
#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "util/number_text.h"
#include "util/byte_span.h"
#include "util/le_bytes.h"
#include "util/text_case.h"

// ---------------------------------------------------------------- header

uint32 sparse_extent_header::magic() const { return le32_at(m_bytes + SEH_MAGIC); }
// The accessors decode their field from the raw header bytes on each call, so the header can be
// read straight from the file into m_bytes.
uint32 sparse_extent_header::version() const { return le32_at(m_bytes + SEH_VERSION); }
uint32 sparse_extent_header::flags() const { return le32_at(m_bytes + SEH_FLAGS); }
// Capacity, grain size, overhead and the descriptor and directory positions are counts of sectors;
// callers multiply by VMDK_SECTOR and must check the range first.
ulong64 sparse_extent_header::capacity() const { return le64_at(m_bytes + SEH_CAPACITY); }
ulong64 sparse_extent_header::grain_size() const { return le64_at(m_bytes + SEH_GRAIN_SIZE); }
ulong64 sparse_extent_header::descriptor_offset() const { return le64_at(m_bytes + SEH_DESCRIPTOR_OFFSET); }
ulong64 sparse_extent_header::descriptor_size() const { return le64_at(m_bytes + SEH_DESCRIPTOR_SIZE); }
uint32 sparse_extent_header::gtes_per_table() const { return le32_at(m_bytes + SEH_GTES_PER_TABLE); }
ulong64 sparse_extent_header::rgd_offset() const { return le64_at(m_bytes + SEH_RGD_OFFSET); }
ulong64 sparse_extent_header::gd_offset() const { return le64_at(m_bytes + SEH_GD_OFFSET); }
ulong64 sparse_extent_header::overhead() const { return le64_at(m_bytes + SEH_OVERHEAD); }
uint32 sparse_extent_header::compression() const { return le16_at(m_bytes + SEH_COMPRESSION); }

namespace {

// Reads count bytes at offset; returns the bytes read (fewer at the end of
// the file or on an error).
ulong64 pread_full(int fd, byte* buf, ulong64 count, ulong64 offset) {
  ulong64 done = 0;
  while (done < count) {
    ulong64 chunk = count - done;
    // One system call may return less than asked, and Linux caps a single read below 2 GiB, so
    // large reads go in pieces of at most 1 GiB.
    if (chunk > 0x40000000u) chunk = 0x40000000u;
    ssize_t r = ::pread64(fd, buf + done, (size_t)chunk, (off64_t)(offset + done));
    // An interrupted call has read nothing and is repeated; another error, or 0 at the end of the
    // file, ends the loop with the count so far.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += (ulong64)r;
  }
  return done;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// What a file without a sparse extent header is, from the descriptor text
// it may hold: the refusal of a descriptor-only VMDK (split or flat) names
// its kind.
std::string not_sparse_refusal(int fd) {
  byte head[4096];
  const ulong64 n = pread_full(fd, head, sizeof head, 0);
  const std::string text(reinterpret_cast<const char*>(head), size_t(n));
  // Keys are searched in the lower-case copy and the value is cut from the original, so the
  // message shows the type as the file writes it. This relies on both texts having the same
  // length.
  std::string lower = text;
  to_lower(lower);
  const size_t key = lower.find("createtype");
  if (lower.compare(0, 21, "# disk descriptorfile") != 0 && key == std::string::npos)
    return "not a VMDK file (no sparse extent header)";
  std::string type;
  if (key != std::string::npos) {
    const size_t eq = lower.find('=', key);
    const size_t end = lower.find_first_of("\r\n", key);
    // The equal sign must stand on the key's own line. If no line end follows, end is npos and
    // substr simply takes the rest of the text.
    if (eq != std::string::npos && eq < end) type = trimmed(text.substr(eq + 1, end - eq - 1));
    type.erase(std::remove(type.begin(), type.end(), '"'), type.end());
  }
  std::string kind = type;
  to_lower(kind);
  const std::string named = type.empty() ? std::string() : " (createType " + type + ")";
  // The flat test comes first, so twoGbMaxExtentFlat is reported as flat and twoGbMaxExtentSparse
  // as split.
  if (kind.find("flat") != std::string::npos || kind == "vmfs" || kind.find("rawdevice") != std::string::npos)
    return "a flat VMDK descriptor" + named + ": flat disks are not read";
  if (kind.find("twogbmaxextent") != std::string::npos || kind.find("split") != std::string::npos)
    return "the descriptor of a split VMDK" + named + ": split disks are not read";
  return "a VMDK descriptor file" + named + ": only monolithic sparse files with an embedded descriptor are read";
}

}  // namespace

bool vmdk_parse_cid(const std::string& text, uint32& cid) {
  cid = 0;
  // Eight digits of 4 bits fill a uint32 exactly, so the shift below cannot lose a digit. On
  // failure cid stays 0, since digits gather in v: "1A" gives 1, then 0x1A.
  if (text.empty() || text.size() > 8) return false;
  uint32 v = 0;
  for (char c : text) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return false;
    const uint32 d = uint32(digit);
    v = (v << 4) | d;
  }
  cid = v;
  return true;
}

// ---------------------------------------------------------------- directory

bool extract_grain_directory(const byte* buf, ulong64 length, std::vector<uint32>& out) {
  out.clear();
  // A null buffer becomes an empty span, which the size test refuses.
  byte_span s(buf, buf ? size_t(length) : 0);
  if (!s.has(0, SEH_SIZE) || s.u32(SEH_MAGIC) != VMDK_MAGIC) return false;
  const ulong64 overhead = s.u64(SEH_OVERHEAD);
  const ulong64 gd_sector = s.u64(SEH_GD_OFFSET);
  // The comparison is made in sectors, so the multiplication below cannot wrap.
  if (overhead > length / VMDK_SECTOR || gd_sector > length / VMDK_SECTOR) return false;
  const ulong64 gd = gd_sector * VMDK_SECTOR;
  uint32 first_entry = 0;
  if (!s.read_u32(gd, first_entry)) return false;
  const ulong64 first = ulong64(first_entry) * VMDK_SECTOR;
  if (first > length || first < gd) return false;
  // No entry count is stored; it follows from the first table lying behind the directory. With the
  // directory at sector 21 and its first entry naming sector 22, the gap of 512 bytes makes 128
  // entries. Since first lies within the buffer, so do the entries read below.
  const ulong64 count = (first - gd) / 4;
  out.reserve(size_t(count));
  for (ulong64 i = 0; i < count; ++i) out.push_back(s.u32(gd + 4 * i));
  return true;
}

// ---------------------------------------------------------------- extent

vmdk_extent::vmdk_extent() { reset(); }

vmdk_extent::~vmdk_extent() {
  // Only a descriptor stored in m_fd is closed here. load does not store the one it is given, so
  // whoever calls it decides on ownership.
  if (m_fd != -1) ::close(m_fd);
}

void vmdk_extent::reset() {
  m_header = sparse_extent_header();
  m_descriptor_lines.clear();
  m_cid.clear();
  m_parent_cid.clear();
  m_encoding.clear();
  m_parent_hint.clear();
  m_cid_valid = m_parent_cid_valid = false;
  m_cid_value = m_parent_cid_value = 0;
  m_child = m_parent = nullptr;
  m_grain_directory.clear();
  m_grain_tables.clear();
  m_volume_offsets.clear();
  m_first_table_offset = m_first_grain_offset = m_file_size = m_table_span = m_grain_bytes = 0;
  m_ready = false;
  m_sector_size = VMDK_SECTOR;
  // An open descriptor would be forgotten, not closed, so reset is for an extent that has none.
  m_fd = -1;
  m_path.clear();
  m_wide_path.clear();
  m_file = input_shape();
  m_refusal.clear();
}

bool vmdk_extent::open(const char* path) {
  // An extent opens one file in its life: a second open would overwrite m_fd and lose the first
  // descriptor. If load fails, the file stays open until the extent is destroyed.
  if (!path || !*path || m_fd != -1) return false;
  m_path = path;
  m_wide_path = utf8_to_wide(m_path);
  m_fd = uni::open_file_descriptor(m_path, O_RDONLY, 0);
  if (m_fd != -1) return load(m_fd);
  // The opener refuses a pipe: named as the input rule names it.
  const int error = errno;
  // The cause of the failed open was saved first because the calls below may change errno. With no
  // descriptor to hand, the shape is asked for by path.
  input_shape shape;
  int unknown = 0;
  if (input_shape_of(m_path, -1, shape, unknown) && shape.is_stream()) return refuse(stream_refusal(shape));
  return refuse(std::strerror(error));
}

bool vmdk_extent::refuse(const std::string& text) {
  m_refusal = text;
  return false;
}

bool vmdk_extent::open_wide(const std::wstring& path) {
  const std::string narrow = wide_to_utf8(path);
  if (!open(narrow.c_str())) {
    m_wide_path = path;
    return false;
  }
  // open has filled m_wide_path by converting the narrow path back, which need not give the
  // caller's exact text. The original is restored here and on failure.
  m_wide_path = path;
  return true;
}

bool vmdk_extent::load_descriptor(int fd) {
  const ulong64 offset = m_header.descriptor_offset();
  // Keeping 32 bits of the size means its product with the sector size fits in 64 bits. A size of
  // 0 is no error: the extent simply has no descriptor lines.
  const ulong64 sectors = m_header.descriptor_size() & 0xFFFFFFFFull;
  if (sectors == 0) return true;
  // Written as a subtraction because offset + sectors could wrap.
  if (offset > m_file_size / VMDK_SECTOR || sectors > m_file_size / VMDK_SECTOR - offset) return false;
  std::vector<byte> area;
  try {
    area.resize(size_t(sectors * VMDK_SECTOR));
  } catch (...) {
    return false;
  }
  if (pread_full(fd, area.data(), area.size(), offset * VMDK_SECTOR) != area.size()) return false;
  // The text ends at the first zero byte; the rest of the area is padding.
  size_t end = 0;
  while (end < area.size() && area[end] != 0) ++end;
  const std::string text(reinterpret_cast<const char*>(area.data()), end);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    m_descriptor_lines.push_back(utf8_to_wide(line));
    std::string lower = line;
    to_lower(lower);
    static const struct {
      const char* key;
      std::string vmdk_extent::*field;
    } keys[] = {{"cid=", &vmdk_extent::m_cid},
                {"parentcid=", &vmdk_extent::m_parent_cid},
                {"encoding=", &vmdk_extent::m_encoding},
                {"parentfilenamehint=", &vmdk_extent::m_parent_hint}};
    for (const auto& k : keys) {
      const size_t n = std::strlen(k.key);
      // Keys match only at the start of a line, so "parentCID=" is not taken for "CID=". If a key
      // occurs twice, the later line wins.
      if (lower.compare(0, n, k.key) == 0) {
        // The value comes from the original line, so it keeps its case and its quotes.
        this->*(k.field) = trimmed(line.substr(n));
        break;
      }
    }
  }
  // A missing or malformed CID does not fail the load. The flags record it, and vmdk_disk::insert
  // refuses the extent.
  m_cid_valid = vmdk_parse_cid(m_cid, m_cid_value);
  m_parent_cid_valid = vmdk_parse_cid(m_parent_cid, m_parent_cid_value);
  return true;
}

bool vmdk_extent::load_tables(int fd, const std::vector<byte>& meta) {
  std::vector<uint32> directory;
  if (!extract_grain_directory(meta.data(), meta.size(), directory)) return false;
  // Only the entries that cover the capacity are used; the directory must
  // have them all.
  const ulong64 capacity = capacity_bytes();
  // The division rounds up. Grains of 64 KiB and 512 entries a table give a span of 32 MiB, so a
  // capacity of 100 MiB needs 4 tables. capacity_bytes gives 0 unless load has set m_ready first.
  const ulong64 needed = capacity / m_table_span + (capacity % m_table_span ? 1 : 0);
  if (directory.size() < needed) return false;
  directory.resize(size_t(needed));
  const ulong64 table_bytes = ulong64(m_header.gtes_per_table()) * 4;
  // Never more table memory than the file holds: a long directory of empty
  // tables, or entries that all name one table, would otherwise multiply it.
  // The loop's test alone would refuse every input this one refuses (the
  // directory's first entry is never 0), but only after the vector of
  // tables below is made: this one keeps that vector too within the file's
  // size instead of up to six times it.
  ulong64 total = needed * sizeof(std::vector<uint32>);
  if (total > m_file_size) return false;
  std::vector<std::vector<uint32>> tables(directory.size());
  for (size_t d = 0; d < directory.size(); ++d) {
    // The table stays empty, and grain_at reports its grains as absent.
    if (directory[d] == 0) continue;
    const ulong64 at = ulong64(directory[d]) * VMDK_SECTOR;
    if (at > m_file_size || table_bytes > m_file_size - at) return false;
    total += table_bytes;
    if (total > m_file_size) return false;
    std::vector<uint32>& t = tables[d];
    t.resize(m_header.gtes_per_table());
    // Large enough because load has refused more entries per table than VMDK_MAX_GTES_PER_TABLE.
    byte raw[VMDK_MAX_GTES_PER_TABLE * 4];
    const byte* src = raw;
    // The metadata was read from the start of the file, so a file offset is also an index into it.
    // Tables lying beyond it are read from the file.
    if (at <= meta.size() && table_bytes <= meta.size() - at)
      src = meta.data() + at;
    else if (pread_full(fd, raw, table_bytes, at) != table_bytes)
      return false;
    for (size_t i = 0; i < t.size(); ++i) t[i] = le32_at(src + 4 * i);
  }
  // The members change only when the whole directory has been read, so a failure leaves no
  // half-filled tables behind.
  m_grain_directory.swap(directory);
  m_grain_tables.swap(tables);
  if (!m_grain_directory.empty()) m_first_table_offset = ulong64(m_grain_directory[0]) * VMDK_SECTOR;
  return true;
}

void vmdk_extent::find_volumes(int fd) {
  // The partitions of the disk head, when this file stores the first grain
  // (a delta seldom does).
  ulong64 at = 0;
  if (grain_at(0, at) != vmdk_grain_stored) return;
  m_first_grain_offset = at;
  byte head[VMDK_SECTOR];
  if (at >= m_file_size || pread_full(fd, head, sizeof(head), at) != sizeof(head)) return;
  partition_list list;
  if (!build_partition_list_from_buffer(head, sizeof(head), list, false, false))
    build_partition_list_from_buffer(head, sizeof(head), list, true, false);
  // Byte offsets on the virtual disk, not in the file: a partition at sector 2048 with 512-byte
  // sectors starts at 1048576.
  for (const partition_stats& p : list) m_volume_offsets.push_back(p.m_start_sector * p.m_sector_size);
}

bool vmdk_extent::load(int fd) {
  // A loaded extent cannot be loaded again, as the descriptor lines and volume offsets would be
  // appended to the old ones.
  if (fd == -1 || m_ready) return false;
  m_refusal.clear();
  int error = 0;
  if (!input_shape_of(m_path, fd, m_file, error)) return refuse(std::strerror(error));
  if (m_file.is_folder()) return refuse(FOLDER_REFUSAL);
  if (m_file.is_stream()) return refuse(stream_refusal(m_file));
  m_file_size = m_file.size;
  const sparse_extent_header& h = m_header;
  // The magic is looked at only after a complete header was read; a shorter file goes to the same
  // refusal.
  if (pread_full(fd, m_header.m_bytes, SEH_SIZE, 0) != SEH_SIZE || h.magic() != VMDK_MAGIC)
    return refuse(not_sparse_refusal(fd));
  // Compressed grains and stream markers are not read: their grain data is
  // not disk data.
  if ((h.flags() & (VMDK_FLAG_COMPRESSED | VMDK_FLAG_MARKERS)) || h.compression() != 0)
    return refuse("a stream-optimized VMDK (compressed grains): stream-optimized disks are not read");
  if (!load_descriptor(fd)) return refuse("its embedded descriptor lies outside the file");
  const ulong64 grain = h.grain_size();
  const uint32 gtes = h.gtes_per_table();
  // These limits carry the arithmetic that follows: no division by a zero grain or table span, a
  // grain size in bytes that fits the uint32 of bytes_to_grain_end, and a capacity in bytes that
  // does not wrap.
  if (grain == 0 || grain >= VMDK_GRAIN_SIZE_LIMIT || gtes == 0 || gtes > VMDK_MAX_GTES_PER_TABLE ||
      h.capacity() == 0 || h.capacity() > ~0ull / VMDK_SECTOR)
    return refuse("its header gives an unusable grain size, table size or capacity");
  m_grain_bytes = grain * VMDK_SECTOR;
  m_table_span = m_grain_bytes * gtes;  // below 2^41
  const ulong64 overhead = h.overhead();
  if (overhead == 0 || overhead >= VMDK_GRAIN_SIZE_LIMIT || overhead > m_file_size / VMDK_SECTOR)
    return refuse("its header gives metadata that does not fit the file");
  std::vector<byte> meta;
  try {
    meta.resize(size_t(overhead * VMDK_SECTOR));
  } catch (...) {
    return refuse("out of memory");
  }
  if (pread_full(fd, meta.data(), meta.size(), 0) != meta.size()) return refuse("its metadata could not be read");
  m_ready = true;  // the lookups below need it
  if (!load_tables(fd, meta)) {
    m_ready = false;
    return refuse("its grain directory or tables do not fit the file");
  }
  // Finding no partitions is not a failure; the extent is usable without volumes.
  find_volumes(fd);
  return true;
}

ulong64 vmdk_extent::capacity_bytes() const { return m_ready ? m_header.capacity() * VMDK_SECTOR : 0; }

uint32 vmdk_extent::bytes_to_grain_end(ulong64 offset) const {
  if (!m_ready || m_grain_bytes == 0) return 0;
  // With 64 KiB grains, offset 70000 leaves 61072 bytes and offset 65536 a whole grain. A loaded
  // extent does not give 0, so vmdk_disk::read moves forward at each step.
  return uint32(m_grain_bytes - offset % m_grain_bytes);
}

vmdk_grain_kind vmdk_extent::grain_at(ulong64 offset, ulong64& file_offset) const {
  file_offset = 0;
  if (!m_ready || m_table_span == 0 || offset >= capacity_bytes()) return vmdk_grain_absent;
  // With 64 KiB grains and 512 entries a table, offset 40000000 falls in table 1, entry 98, 23040
  // bytes into the grain. An entry of 1000 then gives the file offset 1000 * 512 + 23040 = 535040.
  const ulong64 d = offset / m_table_span;
  if (d >= m_grain_tables.size()) return vmdk_grain_absent;
  const std::vector<uint32>& table = m_grain_tables[size_t(d)];
  const ulong64 t = (offset % m_table_span) / m_grain_bytes;
  if (t >= table.size()) return vmdk_grain_absent;
  const uint32 e = table[size_t(t)];
  if (e == 0) return vmdk_grain_absent;
  // The special value counts only if the header flag announces it; otherwise it is an ordinary
  // sector number. Zeroed differs from absent in a chain: absent lets the parent answer, zeroed
  // does not.
  if (e == VMDK_GTE_ZEROED && (m_header.flags() & VMDK_FLAG_ZEROED_GTE)) return vmdk_grain_zeroed;
  file_offset = ulong64(e) * VMDK_SECTOR + offset % m_grain_bytes;
  return vmdk_grain_stored;
}

bool vmdk_extent::map_offset(ulong64 offset, ulong64& file_offset) const {
  // False for a zeroed grain too, since it has no bytes in the file to point at.
  return grain_at(offset, file_offset) == vmdk_grain_stored;
}

bool vmdk_extent::read_grain(int fd, void* buf, ulong64 offset, uint32& len) const {
  if (!m_ready || fd == -1 || !buf || len == 0) return false;
  ulong64 at = 0;
  const vmdk_grain_kind kind = grain_at(offset, at);
  if (kind == vmdk_grain_absent) return false;
  // One call serves one grain at most, because the next grain may lie anywhere in the file. len
  // returns the bytes done, and the caller loops.
  uint32 n = bytes_to_grain_end(offset);
  if (n > len) n = len;
  if (kind == vmdk_grain_zeroed) {
    std::memset(buf, 0, n);
    len = n;
    return true;
  }
  // Stored bytes past the end of the file are missing, not zeros.
  ulong64 want = n;
  if (at >= m_file_size)
    want = 0;
  else if (m_file_size - at < want)
    want = m_file_size - at;
  const ulong64 got = want ? pread_full(fd, static_cast<byte*>(buf), want, at) : 0;
  // If a grain starts at 1000000 in a file of 1020000 bytes and 65536 are wanted, at most 20000
  // arrive: len reports them and the call fails.
  if (got < n) {
    len = uint32(got);
    return false;
  }
  len = n;
  return true;
}

bool vmdk_extent::map_volume_offset(uint32 volume, ulong64 offset, ulong64& file_offset) const {
  file_offset = 0;
  if (!m_ready || volume >= m_volume_offsets.size()) return false;
  // The volume's start makes the offset one on the whole disk, which is what the grain tables are
  // indexed by.
  return map_offset(m_volume_offsets[volume] + offset, file_offset);
}

uint32 vmdk_extent::volume_bytes_to_grain_end(uint32 volume, ulong64 offset) const {
  if (!m_ready || volume >= m_volume_offsets.size()) return 0;
  // A volume need not start on a grain boundary: starting at byte 32256 with 64 KiB grains, its
  // offset 0 has 33280 bytes left, not 65536.
  return bytes_to_grain_end(m_volume_offsets[volume] + offset);
}
