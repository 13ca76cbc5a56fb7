// Whole-file hashers and the stamped line. A file is streamed through one
// buffer of at most 256 KiB, small enough that each piece is still in the
// CPU's cache when it is digested and never cleared (every byte digested was
// just read into it). The result is true only when every byte of the file's
// size at open was read and digested (64-bit offsets throughout).
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <memory>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "time/jx_time.h"
#include "time/jx_time_format.h"
#include "util/console_status.h"
#include "util/digests.h"
#include "util/paths_env.h"

namespace {

const ulong64 k_file_chunk = 0x40000;  // 256 KiB

// Feeds the whole of an open file to feed(bytes, count) in chunks. False for
// an empty file, a failed or short read, or a refused chunk.
template <class FEED>
bool stream_file(uni::fileio& file, bool progress, FEED feed) {
  if (!file.is_open()) return false;
  const ulong64 size = file.cached_size();
  if (size == 0) return false;
  const uint32 capacity = uint32(size < k_file_chunk ? size : k_file_chunk);
  std::unique_ptr<byte[]> buffer(new byte[capacity]);
  ulong64 offset = 0;
  bool ok = true;
  while (offset < size) {
    ulong64 left = size - offset;
    uint32 want = uint32(left < capacity ? left : capacity);
    uint32 got = want;
    if (!file.read_at(buffer.get(), got, offset) || got == 0 || got > want || !feed(buffer.get(), got)) {
      ok = false;
      break;
    }
    offset += got;
    if (progress) {
      double fraction = double(offset) / double(size);
      print_status("percent done %4.2f", fraction > 0.99 ? 100.0 : fraction * 100.0);
    }
  }
  if (progress) clear_console_line();
  file.close();
  return ok;
}

template <class FEED>
bool stream_path(const std::wstring& path, bool progress, FEED feed) {
  if (path.empty()) return false;
  uni::fileio file(path, false);
  return stream_file(file, progress, feed);
}

}  // namespace

bool md5_file_w(const std::wstring& path, byte digest[16], bool progress) {
  md5_ctx ctx;
  md5_init(&ctx);
  if (!stream_path(path, progress, [&](const byte* p, uint32 n) { return md5_update(&ctx, p, n); })) return false;
  return md5_final(digest, &ctx);
}

bool sha1_file_w(const std::wstring& path, byte digest[20], bool progress) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  if (!stream_path(path, progress, [&](const byte* p, uint32 n) { return sha1_update(&ctx, p, n); })) return false;
  return sha1_final(digest, &ctx);
}

bool crc32_file_w(const std::wstring& path, uint32* result, bool progress) {
  if (result) *result = 0;
  crc32_ctx ctx;
  if (!crc32_table(&ctx)) return false;
  if (!stream_path(path, progress, [&](const byte* p, uint32 n) { return crc32_update(&ctx, p, int32(n)); }))
    return false;
  uint32 value = crc32_result(&ctx);
  if (result) *result = value;
  return true;
}

bool adler32_file_w(const std::wstring& path, uint32* result, bool progress) {
  adler32_ctx ctx;
  adler32_init(&ctx);
  if (!stream_path(path, progress, [&](const byte* p, uint32 n) { return adler32_update(&ctx, p, int32(n)); }))
    return false;
  uint32 value = adler32_result(&ctx);
  if (result) *result = value;
  return true;
}

bool md5_file(const std::string& path, byte digest[16], bool progress) {
  return md5_file_w(utf8_to_wide(path), digest, progress);
}

bool sha1_file(const std::string& path, byte digest[20], bool progress) {
  return sha1_file_w(utf8_to_wide(path), digest, progress);
}

bool crc32_file(const char* path, uint32* result, bool progress) {
  if (!path) {
    if (result) *result = 0;
    return false;
  }
  return crc32_file_w(utf8_to_wide(path), result, progress);
}

bool adler32_file(const char* path, uint32* result) {
  if (!path) return false;
  return adler32_file_w(utf8_to_wide(path), result, false);
}

bool sha256_file(const char* path, byte digest[32]) {
  if (!path) {
    std::printf("sha1: invalid parameters, aborting\n");
    return false;
  }
  uni::fileio file(std::string(path), false);
  if (!file.is_open()) {
    std::printf("prob opening file %s, aborting\n", path);
    return false;
  }
  sha256_ctx ctx;
  if (!stream_file(file, false, [&](const byte* p, uint32 n) { return sha256_update(&ctx, p, int32(n)); }))
    return false;
  return sha256_final(&ctx, digest);
}

void write_time_stamp_line(std::ostream& out, const char* text) {
  if (!text) return;
  std::string parent, name;
  if (!split_parent_path_cstr(text, parent, name)) name = text;
  out << "[" << jx::time::now() << " UTC] : " << name << " ";
}
