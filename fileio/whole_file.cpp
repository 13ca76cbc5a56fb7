#include "fileio/whole_file.h"

#include <algorithm>

#include "fileio/fileio.h"

namespace {

// Opens path read-only and hands the reader the byte count to take.
template <class OUT, class READ>
bool read_head(OUT& out, const std::string& path, uint32 maximum, READ read) {
  out.clear();
  if (path.empty() || maximum == 0) return false;
  uni::fileio file(path, false, true);
  if (!file.is_open()) return false;
  ulong64 size = file.get_size();
  if (size == 0) return false;
  return read(file, std::min<ulong64>(maximum, size));
}

}  // namespace

bool read_file_bytes(byte_array& out, const std::string& path, uint32 maximum) {
  return read_head(out, path, maximum, [&](uni::fileio& file, ulong64 n) { return file.read_bytes_at(out, n, 0); });
}

bool read_file_text(std::string& out, const std::string& path, uint32 maximum) {
  return read_head(out, path, maximum, [&](uni::fileio& file, ulong64 n) { return file.read_text_at(out, n, 0); });
}
