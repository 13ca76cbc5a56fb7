// Range copies of the raw disk reader: a range into a file, onto a drive,
// and from a file onto the source.
#include <cstdio>
#include <new>
#include <vector>

#include "disk/raw_disk_io.h"
#include "fileio/fileio.h"
#include "fileio/path_text.h"
#include "util/cmd_params.h"
#include "util/console_status.h"

namespace {

const uint32 kFileStep = 0x80000;  // 512 KiB
const uint32 kDiskStep = 0x8000;   // 32 KiB
const uint32 kSector = 512;

// Progress goes to the console status line while the options ask for it.
bool progress_wanted(const cmd_params* options) { return options && options->m_progress; }
void progress_line(const cmd_params* options, unsigned step, unsigned every, double done, double total,
                   bool one_decimal) {
  if (!progress_wanted(options) || step % every != 0 || total <= 0) return;
  if (one_decimal)
    print_status("percent done %4.1f", done / total * 100.0);
  else
    print_status("percent done %4.2f", done / total * 100.0);
}
void clear_progress(const cmd_params* options) {
  if (progress_wanted(options)) clear_console_line();
}

// Writes zero sectors over [offset, offset + len); false when one fails.
bool write_zero_sectors(RAW_DISK_IO& dest, ulong64 offset, uint32 len) {
  static const byte zeros[kSector] = {};
  for (uint32 s = 0; s < len / kSector; ++s) {
    uint32 n = kSector;
    if (!dest.write_at(zeros, n, offset + ulong64(s) * kSector) || n == 0) {
      std::fputs("prob writing data out to disk, aborting\n", stderr);
      return false;
    }
  }
  return true;
}

// Both starts must lie within their sources (the end itself allowed); the
// length is cut so that neither range runs past its end.
bool clip_ranges(ulong64 src_size, ulong64 src_start, ulong64 dest_size, ulong64 dest_start, ulong64& length) {
  if (src_start > src_size || dest_start > dest_size) return false;
  if (length > src_size - src_start) length = src_size - src_start;
  if (length > dest_size - dest_start) length = dest_size - dest_start;
  return true;
}

}  // namespace

bool RAW_DISK_IO::copy_range_to_file(const std::wstring& path, ulong64 start, ulong64 length, cmd_params* options,
                                     bool append) {
  if (!m_opened || !options) return false;
  ulong64 size = get_disk_size();
  if (start >= size) return false;
  if (length > size - start) length = size - start;
  // Made new whether appending was asked or not: an existing file (this
  // reader's source among them) is never replaced nor added to.
  (void)append;
  std::vector<int> sources;
  source_descriptors(sources);
  uni::fileio out;
  std::string why;
  if (!out.create_new(path_bytes_from_wide(path), sources, why)) {
    debug_printf_checked(options, "err: %s %s\n", path_bytes_from_wide(path).c_str(), why.c_str());
    return false;
  }
  std::vector<byte> buf;
  try {
    buf.resize(size_t(length < kFileStep ? length : kFileStep));
  } catch (const std::bad_alloc&) {
    return false;
  }
  ulong64 done = 0;
  for (unsigned step = 0; done < length; ++step) {
    progress_line(options, step, 17, double(done), double(length), false);
    uint32 want = uint32(length - done < buf.size() ? length - done : buf.size());
    uint32 got = want;
    if (!read(buf.data(), got, start + done) || got == 0 || !out.append(buf.data(), got)) break;
    done += got;
  }
  clear_progress(options);
  return done == length;
}

bool RAW_DISK_IO::copy_range_to_drive(uint32 drive, ulong64 source_start, ulong64 dest_start, ulong64 length,
                                      cmd_params* options) {
  if (!m_opened || !options) return false;
  RAW_DISK_IO dest(drive, true, false, kind_physical_drive);
  if (!dest.m_opened) return false;
  if (!clip_ranges(get_disk_size(), source_start, dest.get_disk_size(), dest_start, length)) return false;
  std::vector<byte> buf(kDiskStep);
  bool ok = true;
  ulong64 done = 0;
  for (unsigned step = 0; done < length && ok; ++step) {
    progress_line(options, step, 17, double(done), double(length), false);
    uint32 len = uint32(length - done < kDiskStep ? length - done : kDiskStep);
    uint32 got = len;
    if (read_at(buf.data(), got, source_start + done)) {
      uint32 wrote = got;
      if (got != len || !dest.write_at(buf.data(), wrote, dest_start + done) || wrote != got) {
        std::fprintf(stderr, "prob writing data out to disk, aborting [num bytes: 0x%08x bytes at offset 0x%llx]\n",
                     len, (unsigned long long)(dest_start + done));
        ok = false;
      }
    } else {
      ok = write_zero_sectors(dest, dest_start + done, len);
    }
    if (ok) done += len;
  }
  clear_progress(options);
  return ok;
}

bool RAW_DISK_IO::copy_file_to_disk(uni::fileio& input, ulong64 input_start, ulong64 dest_start, ulong64 length,
                                    cmd_params* options) {
  if (!m_opened || !input.is_open() || !options) return false;
  if (!clip_ranges(input.get_size(), input_start, get_disk_size(), dest_start, length)) return false;
  std::vector<byte> buf(kDiskStep);
  bool ok = true;
  ulong64 done = 0;
  for (unsigned step = 0; done < length && ok; ++step) {
    progress_line(options, step, 57, double(done), double(length), true);
    uint32 len = uint32(length - done < kDiskStep ? length - done : kDiskStep);
    uint32 got = len;
    bool read_ok = input.read_at(buf.data(), got, input_start + done) && got > 0;
    if (read_ok) {
      uint32 wrote = got;
      if (write_at(buf.data(), wrote, dest_start + done) && wrote == got) {
        done += got;
        continue;
      }
    }
    // The step's destination range gets zero sectors instead; the copy as a
    // whole is then not a faithful one.
    write_zero_sectors(*this, dest_start + done, len);
    ok = false;
  }
  clear_progress(options);
  return ok;
}
