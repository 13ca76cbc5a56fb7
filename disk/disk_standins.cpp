#include "disk/disk_standins.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disk_local {

bool utf8_to_wide(const std::string& in, std::wstring& out) {
  out.clear();
  size_t i = 0, n = in.size();
  while (i < n) {
    unsigned c = (unsigned char)in[i];
    unsigned cp, extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else return false;
    if (extra && i + extra >= n) return false;
    for (unsigned k = 1; k <= extra; ++k) {
      unsigned d = (unsigned char)in[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const unsigned min_cp[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < min_cp[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back((wchar_t)cp);
    i += extra + 1;
  }
  return true;
}

static void put_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back((char)cp);
  } else if (cp < 0x800) {
    out.push_back((char)(0xC0 | (cp >> 6)));
    out.push_back((char)(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back((char)(0xE0 | (cp >> 12)));
    out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back((char)(0x80 | (cp & 0x3F)));
  } else {
    out.push_back((char)(0xF0 | (cp >> 18)));
    out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back((char)(0x80 | (cp & 0x3F)));
  }
}

bool wide_to_utf8(const std::wstring& in, std::string& out) {
  out.clear();
  for (wchar_t w : in) {
    unsigned cp = (unsigned)w;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    put_utf8(out, cp);
  }
  return true;
}

std::string utf16le_to_utf8(const byte* p, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    unsigned u = p[2 * i] | (p[2 * i + 1] << 8);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      unsigned lo = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    put_utf8(out, u);
  }
  return out;
}

uint32 crc32_ieee(const byte* p, size_t n, uint32 crc) {
  static uint32 table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32 i = 0; i < 256; ++i) {
      uint32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

int open_file_descriptor(const std::string& path, bool writable) {
  int flags = (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open64(path.c_str(), flags, writable ? 0606 : 0404);
  if (fd == -1) return -1;
  struct stat64 st;
  if (fstat64(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    int e = errno;
    ::close(fd);
    errno = e ? e : EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace disk_local
