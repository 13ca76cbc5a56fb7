// Range copy of the raw disk reader: a range of the source into a new file.
#include <new>
#include <vector>

#include "disk/raw_disk_io.h"
#include "disk/write_guard.h"
#include "fileio/fileio.h"
#include "fileio/path_text.h"
#include "util/cmd_params.h"
#include "util/console_status.h"

namespace {

const uint32 kFileStep = 0x80000;  // 512 KiB

// Progress goes to the console status line while the options ask for it.
bool progress_wanted(const cmd_params* options) { return options && options->m_progress; }
void progress_line(const cmd_params* options, unsigned step, unsigned every, double done, double total) {
  if (!progress_wanted(options) || step % every != 0 || total <= 0) return;
  print_status("percent done %4.2f", done / total * 100.0);
}
void clear_progress(const cmd_params* options) {
  if (progress_wanted(options)) clear_console_line();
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
  write_guard guard;
  std::vector<int> sources;
  source_descriptors(sources);
  guard.add_opened_inputs("source", sources);
  uni::fileio out;
  std::string why;
  const std::string named = path_bytes_from_wide(path);
  if (!out.create_new(named, guard, named, why)) {
    debug_printf_checked(options, "err: %s\n", why.c_str());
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
    progress_line(options, step, 17, double(done), double(length));
    uint32 want = uint32(length - done < buf.size() ? length - done : buf.size());
    uint32 got = want;
    if (!read(buf.data(), got, start + done) || got == 0 || !out.append(buf.data(), got)) break;
    done += got;
  }
  clear_progress(options);
  return done == length;
}
