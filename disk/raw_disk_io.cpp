/*
 * Opens a disk image, block device or VMDK chain read-only and serves positioned reads from it.
 * Opening leaves the descriptor, size and source kind in the object's fields; reads then pass from
 * read through read_at to read_by_kind, which picks the plain, sector-aligned or VMDK route by the
 * source kind. Reads through a run table translate virtual clusters with find_cluster_run and
 * re-enter at read_partition_relative, while cluster lists go through read. Clearing the fields
 * closes nothing, so a descriptor has to be released before reset, and the reopen methods carry
 * over the fields they still need.
 */
#include "disk/raw_disk_io.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "disk/vmdk_disk.h"
#include "disk/vmdk_extent.h"
#include "util/digests.h"
#include "fileio/fileio.h"
#include "fileio/input_kind.h"
#include "fileio/text_conversions.h"

// Leaves m_count as it was: read_through_runs uses this form for its one-cluster pieces, which
// need no count, while find_cluster_run can match only a run whose count is set.
void cluster_run::set(ulong64 lcn, ulong64 vcn, bool sparse) {
  m_lcn = lcn;
  m_vcn = vcn;
  m_sparse = sparse ? 1 : 0;
}

void cluster_run::set_with_count(ulong64 lcn, ulong64 vcn, bool sparse, uint32 count) {
  set(lcn, vcn, sparse);
  m_count = count;
}

// Linear search, so the first match wins when runs overlap. A run with lcn 5000, vcn 100 and count
// 8 maps pos 103 to 5003.
bool find_cluster_run(const std::vector<cluster_run>& runs, ulong64 pos, size_t& index, ulong64& lcn) {
  index = 0;
  lcn = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const cluster_run& r = runs[i];
    // The first test keeps the unsigned subtraction from wrapping, and comparing the difference
    // avoids computing vcn + count, which could overflow.
    if (pos >= r.m_vcn && pos - r.m_vcn < r.m_count) {
      index = i;
      if (!r.m_sparse) lcn = r.m_lcn + (pos - r.m_vcn);
      return true;
    }
  }
  return false;
}

namespace {

// Built on first use and shared by every reader in the process; no lock guards it, so change the
// prefix before other threads open drives.
std::string& drive_prefix() {
  static std::string prefix = "/dev/sd";
  return prefix;
}

// Repeats a transfer until count bytes are done or the source ends; returns
// the bytes done. op(done, n) moves n bytes at position done.
template <typename Op>
ulong64 transfer_all(ulong64 count, Op op) {
  ulong64 done = 0;
  while (done < count) {
    ulong64 chunk = count - done;
    // Caps one call at 1 GiB, below the most that Linux moves in a single read; the loop fetches
    // the rest.
    if (chunk > 0x40000000u) chunk = 0x40000000u;
    ssize_t r = op(done, (size_t)chunk);
    if (r < 0) {
      // A signal interrupted the call before it moved anything, so the same chunk is tried again.
      // Other errors end the loop, and the bytes moved before them still count.
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    done += (ulong64)r;
  }
  return done;
}

// Positioned reads leave the descriptor's file position alone, so calls on one descriptor do not
// disturb each other. An error on the first chunk and the end of the source both give 0.
ulong64 pread_all(int fd, byte* buf, ulong64 count, ulong64 offset) {
  return transfer_all(count,
                      [&](ulong64 done, size_t n) { return ::pread64(fd, buf + done, n, (off64_t)(offset + done)); });
}

}  // namespace

std::string physical_drive_path(uint32 number) {
  if (number > 19) return std::string();
  return drive_prefix() + (char)('a' + number);
}

void set_physical_drive_prefix(const std::string& prefix) {
  drive_prefix() = prefix.empty() ? std::string("/dev/sd") : prefix;
}

RAW_DISK_IO::RAW_DISK_IO(uint32 drive_number, bool leave_closed, uint32 kind) {
  reset();
  // Numbers 20 to 24 pass this test, but physical_drive_path has no name for them, so opening them
  // as physical drives still fails.
  if (drive_number > 24) return;
  m_source_kind = kind;
  if (leave_closed || kind == kind_number_only) {
    m_drive_number = drive_number;
    return;
  }
  if (kind == kind_physical_drive) {
    m_opened = open_physical_drive(drive_number);
    return;
  }
  // Recorded as open, but without a descriptor: every read fails.
  m_drive_number = drive_number;
  m_opened = true;
}

RAW_DISK_IO::RAW_DISK_IO(const std::string& path, uint32 kind) {
  reset();
  std::wstring wide;
  if (path.empty() || !assign_wide_from_utf8(wide, path)) return;
  open_by_name(wide, kind);
}

RAW_DISK_IO::RAW_DISK_IO(const std::wstring& path, uint32 kind) {
  reset();
  open_by_name(path, kind);
}

RAW_DISK_IO::RAW_DISK_IO(const wchar_t* path, uint32 kind) {
  reset();
  if (path) open_by_name(std::wstring(path), kind);
}

// The VMDK constructors are in disk/raw_disk_io_vmdk.cpp.

RAW_DISK_IO::~RAW_DISK_IO() {
  close_source();
  m_opened = false;
}

void RAW_DISK_IO::close_source() {
  if (m_vmdk) {
    delete m_vmdk;  // closes the extents, the copied base descriptor with them
    m_vmdk = nullptr;
    // For a chain m_fd is only a copy of the base extent's descriptor. Closing it again here could
    // hit an unrelated file that has since been given the same number.
    m_fd = -1;
  } else if (m_fd != -1) {
    ::close(m_fd);
    m_fd = -1;
  }
}

// Only forgets: it neither closes m_fd nor deletes m_vmdk, so whatever they hold must be released
// or handed on first.
void RAW_DISK_IO::reset() {
  m_vmdk = nullptr;
  m_device_name.clear();
  m_drive_number = 0xFFFFFFFFu;
  m_reserved_number = -1;
  m_no_aligned_reads = false;
  m_os_handle = -1;
  m_fd = -1;
  m_geometry = disk_geometry();
  m_run_unit = 0;
  m_runs.clear();
  m_reserved64 = 0;
  m_partition_start = 0;
  m_use_runs = false;
  m_path.clear();
  m_wide_path.clear();
  m_source_kind = kind_none;
  m_opened = false;
  m_size = 0;
  m_reserved32 = 0;
  m_open_error = 0;
  m_open_refusal.clear();
}

bool RAW_DISK_IO::open_by_name(const std::wstring& path, uint32 kind) {
  reset();
  if (path.empty()) return false;
  std::wstring name = path;
  if (kind <= kind_physical_drive) {
    // Kinds 0 to 3 all become plain path reads, so a name opened with an aligned kind does not
    // take the sector-aligned route.
    kind = kind_path;
  } else if (kind == kind_device_path) {
    // The prefix is added once at most. open_path then refuses this kind, as it is above
    // kind_physical_drive.
    if (name.compare(0, 4, L"\\\\.\\") != 0) name = L"\\\\.\\" + name;
  } else {
    return false;
  }
  m_source_kind = kind;
  m_no_aligned_reads = false;
  m_opened = open_path(name, kind);
  return m_opened;
}

// Fills the descriptor, size and sector size but not m_opened, which open_by_name and the reopen
// methods set from the result.
bool RAW_DISK_IO::open_path(const std::wstring& path, uint32 kind) {
  if (kind > kind_physical_drive) return false;
  m_wide_path = path;
  if (!assign_utf8_from_wide(m_path, path)) return false;
  const int fd = uni::open_file_descriptor(m_path, O_RDONLY, 0);
  // Saved at once, because the shape query below may change errno.
  const int open_error = errno;
  // What the path is, as the input rule says: a file or a block device is
  // read, its size its own; a folder holds no sectors; a stream (which the
  // open refuses) is named.
  input_shape shape;
  int error = 0;
  // Asked even when the open failed, so that a folder or stream is reported as such rather than by
  // the open's errno.
  const bool known = input_shape_of(m_path, fd, shape, error);
  if (known && !shape.is_random()) {
    if (fd != -1) ::close(fd);
    m_open_error = shape.is_folder() ? EISDIR : ESPIPE;
    if (shape.is_stream()) m_open_refusal = stream_refusal(shape);
    return false;
  }
  if (fd == -1 || !known) {
    if (fd != -1) ::close(fd);
    // The open's own error takes precedence; the shape query's error is used only when the open
    // succeeded.
    m_open_error = fd == -1 ? open_error : error;
    return false;
  }
  m_fd = fd;
  m_size = shape.size;
  m_geometry.m_bytes_per_sector = 512;
  m_open_error = 0;
  return true;
}

std::string RAW_DISK_IO::open_refusal_text() const {
  if (m_opened) return std::string();
  if (m_open_error == EISDIR) return FOLDER_REFUSAL;
  if (!m_open_refusal.empty()) return m_open_refusal;
  // EIO stands in when no cause was recorded, for example after an empty path or a failed text
  // conversion.
  return std::strerror(m_open_error ? m_open_error : EIO);
}

bool RAW_DISK_IO::open_physical_drive(uint32 number) {
  m_drive_number = number;
  m_no_aligned_reads = false;
  std::string path = physical_drive_path(number);
  if (path.empty()) return false;
  int fd = uni::open_file_descriptor(path, O_RDONLY, 0);
  if (fd == -1) {
    // Copied before fprintf, which may overwrite errno.
    int e = errno;
    m_open_error = e;
    fprintf(stderr, "prob opening %s, error %d\n", path.c_str(), e);
    return false;
  }
  m_fd = fd;
  m_path = path;
  input_shape shape;
  int error = 0;
  if (!input_shape_of(path, fd, shape, error) || !shape.is_random()) {
    // With no error reported the shape itself is the reason: a folder gives EISDIR, anything else
    // without random access ESPIPE.
    m_open_error = error ? error : shape.is_folder() ? EISDIR : ESPIPE;
    return false;  // the destructor closes m_fd
  }
  m_size = shape.size;
  m_geometry.m_bytes_per_sector = 512;
  return true;
}

bool RAW_DISK_IO::open_device_node(const char* path) {
  if (!path) return false;
  std::string text(path);
  if (text.find("/dev/") == std::string::npos || text.size() > 32) return false;
  // Text from a colon on is not part of the device name; without a colon, find gives npos and the
  // whole text is kept. m_path later stores the uncut text.
  std::string device = text.substr(0, text.find(':'));
  int fd = uni::open_file_descriptor(device, O_RDONLY, 0);
  if (fd == -1) return false;
  struct hd_geometry geo;
  memset(&geo, 0, sizeof(geo));
  if (::ioctl(fd, HDIO_GETGEO, &geo) != 0) {
    ::close(fd);
    reset();
    return false;
  }
  m_fd = fd;
  m_geometry.m_bytes_per_sector = 512;
  m_geometry.m_cylinders = geo.cylinders;
  m_geometry.m_media_type = 1;
  m_geometry.m_tracks_per_cylinder = geo.heads;
  m_geometry.m_sectors_per_track = geo.sectors;
  m_path = text;
  m_opened = true;
  // The cast makes the whole product 64-bit. 1024 cylinders, 255 heads and 63 sectors give
  // 8422686720 bytes, which would not fit in 32 bits.
  m_size = (ulong64)geo.cylinders * geo.heads * geo.sectors * 512;
  return true;
}

bool RAW_DISK_IO::open_device_node(const wchar_t* path) {
  if (!path) return false;
  std::string narrow;
  if (!assign_utf8_from_wide(narrow, std::wstring(path))) return false;
  return open_device_node(narrow.c_str());
}

bool RAW_DISK_IO::reopen(uint32 drive_number, bool drop_vmdk) {
  if (drop_vmdk) {
    close_source();
  } else {
    if (m_opened) return false;
    // A reader that is not open can still hold a descriptor: open_physical_drive keeps m_fd when
    // it refuses the shape.
    if (m_fd != -1) ::close(m_fd);
    m_fd = -1;
  }
  // Saved across reset because read_by_kind chooses its route by it.
  uint32 kind = m_source_kind;
  reset();
  m_source_kind = kind;
  m_opened = open_physical_drive(drive_number);
  return m_opened;
}

bool RAW_DISK_IO::reopen_path(bool force) {
  if (m_opened && !force) return false;
  if (m_source_kind != kind_path) return false;
  if (m_opened && m_fd != -1 && m_fd != 0) ::close(m_fd);
  m_fd = -1;
  // Copied because reset clears m_wide_path.
  std::wstring path = m_wide_path;
  reset();
  m_source_kind = kind_path;
  m_opened = open_path(path, kind_path);
  return m_opened;
}

// The letter is only checked for being a letter. A path reader reopens its saved path, and other
// kinds end up closed. Once past the first test the old state is gone even when the result is
// false.
bool RAW_DISK_IO::reopen_drive_letter(char letter, bool leave_closed, bool force) {
  if (m_opened && !force) return false;
  if (m_opened && m_fd != -1 && m_fd != 0) ::close(m_fd);
  m_fd = -1;
  uint32 kind = m_source_kind;
  std::wstring path = m_wide_path;
  reset();
  bool is_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
  if (!is_letter) return false;
  m_source_kind = kind;
  if (leave_closed) return false;
  if (kind == kind_path) {
    m_opened = open_path(path, kind_path);
    return m_opened;
  }
  return false;  // drive letters do not exist on this platform
}

bool RAW_DISK_IO::open_narrow_path(const char* path, uint32 kind) {
  if (!path) return false;
  m_path = path;
  std::wstring wide;
  if (!assign_wide_from_utf8(wide, m_path)) return false;
  m_wide_path = wide;
  return open_path(wide, kind);
}

bool RAW_DISK_IO::read_plain(void* buf, uint32& len, ulong64 offset, bool clip) {
  if (m_fd == -1) return false;
  ulong64 want = len;
  // Needs offset below m_size, or the subtraction wraps; read_at and read_raw check this before
  // they ask for clipping. With size 1000, offset 900 and len 512, want becomes 100.
  if (clip && m_size - offset < want) want = m_size - offset;
  ulong64 got = pread_all(m_fd, (byte*)buf, want, offset);
  if (got == 0) return false;
  len = (uint32)got;
  return true;
}

bool RAW_DISK_IO::read_by_kind(void* buf, uint32& len, ulong64 offset, bool clip) {
  switch (m_source_kind) {
    case kind_path:
      return read_plain(buf, len, offset, clip);
    case kind_aligned_1:
    case kind_aligned_2:
    case kind_physical_drive:
      return read_sector_aligned(buf, len, offset);
    case kind_vmdk:
      return m_vmdk && m_vmdk->read(buf, offset, len);
    default:
      return false;
  }
}

void RAW_DISK_IO::source_descriptors(std::vector<int>& fds) const {
  if (m_fd != -1) fds.push_back(m_fd);
  // For a chain, m_fd can be listed here and again among the extents, so a caller must accept
  // duplicates.
  if (m_os_handle != -1 && m_os_handle != m_fd) fds.push_back(m_os_handle);
  if (m_vmdk) {
    for (const auto& held : m_vmdk->m_extents)
      if (held.second && held.second->m_fd != -1) fds.push_back(held.second->m_fd);
  }
}

bool RAW_DISK_IO::allows_concurrent_reads() const {
  if (!m_opened || m_fd == -1) return false;
  return m_source_kind == kind_path || m_source_kind == kind_aligned_1 || m_source_kind == kind_aligned_2 ||
         m_source_kind == kind_physical_drive;
}

bool RAW_DISK_IO::read_at(void* buf, uint32& len, ulong64 offset, bool use_runs) {
  if (!buf || !m_opened || !has_descriptor() || len == 0 || offset >= m_size) return false;
  if (use_runs && m_use_runs) {
    ulong64 flags = 0;
    return read_through_runs(m_runs, m_run_unit, offset, buf, len, flags);
  }
  return read_by_kind(buf, len, offset, true);
}

bool RAW_DISK_IO::read(void* buf, uint32& len, ulong64 offset) {
  if (!buf || !m_opened || len == 0 || offset >= m_size) return false;
  // Goes through the virtual read_at, so an override there also serves read and the methods built
  // on it.
  return read_at(buf, len, offset, false);
}

bool RAW_DISK_IO::read_raw(void* buf, uint32& len, ulong64 offset, bool unchecked) {
  if (!buf || !m_opened || !has_descriptor() || len == 0) return false;
  if (!unchecked && offset >= m_size) return false;
  // Clipping is turned off together with the offset test, because an offset past the size would
  // make the clip in read_plain wrap.
  return read_by_kind(buf, len, offset, !unchecked);
}

bool RAW_DISK_IO::read_sector_aligned(void* buf, uint32& len, ulong64 offset) {
  if (!buf || !m_opened || !has_descriptor() || m_fd == -1 || len == 0 || m_no_aligned_reads) return false;
  ulong64 sector = m_geometry.m_bytes_per_sector ? m_geometry.m_bytes_per_sector : 512;
  ulong64 head = offset % sector;
  // Rounds head plus length up to whole sectors. With 512-byte sectors, offset 1000 and len 100,
  // head is 488 and total 1024, so the read starts at 512 and the 100 bytes are taken from
  // position 488 of the buffer.
  ulong64 total = (head + len + sector - 1) / sector * sector;
  if (head == 0 && total == len) {
    ulong64 got = pread_all(m_fd, (byte*)buf, len, offset);
    if (got == 0) return false;
    len = (uint32)got;
    return true;
  }
  std::unique_ptr<byte[]> bounce(new (std::nothrow) byte[total]);
  if (!bounce) return false;
  ulong64 got = pread_all(m_fd, bounce.get(), total, offset - head);
  // A short read may end inside the head, before the first wanted byte; that counts as nothing
  // delivered.
  ulong64 delivered = got > head ? got - head : 0;
  if (delivered > len) delivered = len;
  if (delivered == 0) return false;
  memcpy(buf, bounce.get() + head, (size_t)delivered);
  len = (uint32)delivered;
  return true;
}

bool RAW_DISK_IO::read_partition_relative(ulong64 offset, void* buf, uint32& len) {
  if (!buf || len == 0 || !m_opened || m_run_unit == 0 || len % m_run_unit != 0) return false;
  // Works on a copy, so the caller's len is unchanged when the read fails.
  uint32 n = len;
  if (!read_at(buf, n, m_partition_start + offset, false) || n == 0) return false;
  len = n;
  return true;
}

bool RAW_DISK_IO::read_through_runs(const std::vector<cluster_run>& runs, uint32 unit, ulong64 offset, void* buf,
                                    uint32& len, ulong64& flags) {
  // Taken before flags is overwritten with the output bits.
  bool skip_sparse = (flags & 1) != 0;
  if (!buf || len == 0 || runs.empty() || unit == 0) return false;
  flags = 8;
  ulong64 first = offset / unit;
  ulong64 end = offset + len;
  // With unit 4096, offset 5000 and len 8000, first is 1, last is 3, head 904 and tail 712; the
  // pieces give 3192 + 4096 + 712 bytes. When end falls on a cluster boundary, last is one past
  // the range and tail is 0.
  ulong64 last = end / unit;
  if ((first & 0xFFFF) == 0) {
    flags = 0x18;
    if (last == first + 16) flags = 0x38;
  }
  std::vector<byte> temp;
  try {
    temp.resize(unit);
  } catch (...) {
    if (skip_sparse) flags |= 1;
    return false;
  }
  ulong64 head = offset % unit;
  ulong64 tail = end % unit;
  std::vector<cluster_run> pieces;
  for (ulong64 c = first; c <= last; ++c) {
    size_t index;
    ulong64 lcn;
    // An unmapped cluster ends the range instead of failing it, so the call can succeed with a
    // shorter len, even 0.
    if (!find_cluster_run(runs, c, index, lcn)) break;
    bool sparse = runs[index].m_sparse != 0;
    if (sparse && skip_sparse) {
      // The partial first or last cluster is being left out, so its trim must not be applied to
      // the neighbour that takes its place.
      if (c == first) head = 0;
      if (c == last) tail = 0;
      continue;
    }
    cluster_run piece;
    piece.set(lcn, c, sparse);
    pieces.push_back(piece);
  }
  byte* out = (byte*)buf;
  ulong64 copied = 0;
  bool ok = true;
  for (size_t i = 0; i < pieces.size() && copied < len; ++i) {
    ulong64 missing = len - copied;
    ulong64 from = 0, n = unit;
    if (i == 0) {
      from = head;
      n = unit - head;
    } else if (i + 1 == pieces.size() && tail != 0) {
      n = tail;
    }
    if (n > missing) n = missing;  // never past the caller's buffer
    if (pieces[i].m_sparse) {
      memset(out + copied, 0, (size_t)n);
      flags |= 2;
    } else {
      uint32 got = unit;
      // Reads the whole cluster even when part of it is wanted, since read_partition_relative
      // accepts only multiples of m_run_unit; unit must therefore be one.
      if (!read_partition_relative(pieces[i].m_lcn * unit, temp.data(), got)) {
        ok = false;
        break;
      }
      if (got < from + n) {  // short read at the end of the source
        ok = false;
        break;
      }
      memcpy(out + copied, temp.data() + from, (size_t)n);
    }
    copied += n;
  }
  if (skip_sparse) flags &= ~(ulong64)2;
  if (!ok) return false;
  len = (uint32)copied;
  return true;
}

bool RAW_DISK_IO::read_cluster_list(byte_array& out, uint32& len, uint32 first_index,
                                    const std::vector<uint32>& clusters, uint32 bytes_per_cluster, ulong64 base) {
  if (!has_descriptor() || len == 0 || bytes_per_cluster == 0 || bytes_per_cluster % 512 != 0) return false;
  bool all = len == 0xFFFFFFFFu;
  ulong64 count;
  ulong64 length = len;
  if (all) {
    count = clusters.size();
    length = (ulong64)bytes_per_cluster * count;
  } else {
    count = (length + bytes_per_cluster - 1) / bytes_per_cluster;
  }
  // Only listed clusters can be read.
  if (count > clusters.size()) count = clusters.size();
  ulong64 want = (ulong64)bytes_per_cluster * count;
  if (out.size() != want) {
    try {
      out.resize((size_t)want);
    } catch (...) {
      return false;
    }
  }
  bool result = true;
  ulong64 visited = 0;
  // first_index skips list entries but count still runs from the list's start. With 4096-byte
  // clusters, len 10000 and first_index 1, count is 3, two slots are filled from the front of out,
  // and len becomes 8192.
  for (ulong64 i = first_index; i < count; ++i, ++visited) {
    uint32 n = bytes_per_cluster;
    ulong64 at = base + (ulong64)bytes_per_cluster * clusters[(size_t)i];
    // A failed cluster does not stop the loop: later ones keep their slots, and only the result
    // tells of the failure.
    if (!read(out.data() + visited * bytes_per_cluster, n, at)) result = false;
  }
  ulong64 bytes = visited * bytes_per_cluster;
  if (bytes < length || all) len = (uint32)(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : bytes);
  return result;
}

ulong64 RAW_DISK_IO::get_disk_size() const {
  if (!m_opened) return 0;
  if (m_size != 0) return m_size;
  if (m_os_handle != -1) {
    return m_geometry.m_cylinders * m_geometry.m_tracks_per_cylinder * m_geometry.m_sectors_per_track *
           m_geometry.m_bytes_per_sector;
  }
  return 0;
}

bool RAW_DISK_IO::get_disk_size_words(uint32& high, uint32& low) const {
  high = low = 0;
  if (!m_opened) return false;
  // A chain that is not ready would otherwise report success with a size that cannot be relied on.
  if (m_source_kind == kind_vmdk && (!m_vmdk || !m_vmdk->m_ready)) return false;
  ulong64 size = get_disk_size();
  // A size of 0x180000000 gives high 1 and low 0x80000000.
  high = (uint32)(size >> 32);
  low = (uint32)size;
  return true;
}
