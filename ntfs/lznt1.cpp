// LZNT1 decompression: chunks, compression units, files and chunk traces.
#include "ntfs/lznt1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

#include "disk/write_guard.h"
#include "fileio/fileio.h"
#include "fileio/input_kind.h"
#include "fileio/output_file.h"
#include "ntfs/lznt1_sink.h"
#include "util/byte_array.h"

namespace {

const ushort16 CHUNK_COMPRESSED = 0x8000;
const ushort16 CHUNK_SIZE_MASK = 0x0FFF;
const uint32 STORED_CHUNK_BYTES = LZNT1_CHUNK_SIZE + 2;

// True when any byte of the 8-byte word at off of the span [p, p + len) is
// non-zero; the part of the word past the span counts as zero.
bool word_nonzero(const byte* p, uint32 len, uint32 off) {
  for (uint32 k = off; k < off + 8 && k < len; ++k)
    if (p[k] != 0) return true;
  return false;
}

// The unit's last 4096 bytes (the whole unit when it is shorter).
void unit_tail(const byte* data, uint32 data_len, const byte*& tail, uint32& tail_len) {
  tail_len = data_len < LZNT1_CHUNK_SIZE ? data_len : LZNT1_CHUNK_SIZE;
  tail = data + (data_len - tail_len);
}

bool tail_holds_data(const byte* data, uint32 data_len) {
  const byte* tail;
  uint32 tail_len;
  unit_tail(data, data_len, tail, tail_len);
  for (uint32 k = 0; k < tail_len; ++k)
    if (tail[k] != 0) return true;
  return false;
}

// Decides whether a unit is stored as it is (true) or holds LZNT1 chunks.
bool unit_is_stored(const byte* data, uint32 data_len, ulong64 flags) {
  if (data_len >= 2 && data[0] == 0xFF && data[1] == 0x3F) return false;
  if (flags & LZNT1_PROBE_TAIL) {
    const byte* tail;
    uint32 tail_len;
    unit_tail(data, data_len, tail, tail_len);
    static const uint32 probes[] = {0, 8, 512, 1024};
    for (uint32 off : probes)
      if (word_nonzero(tail, tail_len, off)) return true;
    return data_len == LZNT1_CHUNK_SIZE;
  }
  if (flags & LZNT1_READ_STATUS) return !(flags & LZNT1_READ_SPARSE);
  return false;
}

ushort16 read_header(const byte* data, uint32 data_len, uint32 pos) {
  ushort16 lo = data[pos];
  ushort16 hi = pos + 1 < data_len ? data[pos + 1] : 0;
  return static_cast<ushort16>(lo | (hi << 8));
}

// Walks the chunks of a unit and appends at most limit decoded bytes to out.
// With stop_at_limit the walk ends as soon as the limit is used up; otherwise
// it goes on to the end so that a later bad chunk still fails the unit. A
// whole chunk wanted is decoded in place at out's end; on failure out may
// hold part of the unit past its former size.
bool decode_unit_chunks(const byte* data, uint32 data_len, ulong64 limit, bool stop_at_limit, std::vector<byte>& out) {
  byte work[LZNT1_CHUNK_SIZE];  // a chunk cut by the limit, or only checked
  ulong64 pos = 0;
  while (pos < data_len) {
    ushort16 hdr = read_header(data, data_len, static_cast<uint32>(pos));
    uint32 size_field = hdr & CHUNK_SIZE_MASK;
    const ulong64 k = limit < LZNT1_CHUNK_SIZE ? limit : LZNT1_CHUNK_SIZE;
    ulong64 next = 0;
    if (hdr & CHUNK_COMPRESSED) {
      ulong64 src_len = size_field + 1;
      if (pos + 2 + src_len > data_len) return false;  // chunk cut by the end of the unit
      const size_t at = out.size();
      if (k == LZNT1_CHUNK_SIZE) out.resize(at + LZNT1_CHUNK_SIZE);
      byte* wp = k == LZNT1_CHUNK_SIZE ? out.data() + at : work;
      uint32 cap = LZNT1_CHUNK_SIZE;
      if (!lznt1_decode_chunk(data + pos + 2, static_cast<int>(src_len), wp, cap, LZNT1_CHUNK_SIZE, false))
        return false;
      if (wp == work) out.insert(out.end(), work, work + k);
      next = pos + 2 + src_len;
    } else if (size_field == CHUNK_SIZE_MASK) {
      if (pos + STORED_CHUNK_BYTES > data_len) return false;  // stored chunk cut short
      out.insert(out.end(), data + pos + 2, data + pos + 2 + k);
      next = pos + STORED_CHUNK_BYTES;
    } else if (size_field == 0) {
      pos = (pos & ~static_cast<ulong64>(LZNT1_CHUNK_SIZE - 1)) + LZNT1_CHUNK_SIZE;
      continue;
    } else {
      return false;
    }
    limit -= k;
    if (stop_at_limit && limit == 0) return true;
    pos = next;
  }
  return true;
}

// Decodes one unit into bytes appended to buf: the decoded chunks, or the
// raw unit when it is stored (with copy_stored; else p points into data). p
// and n tell what to deliver. A unit whose chunks do not decode is taken as
// stored only when its tail holds data (the tail of a compressed unit is
// sparse, so zero); otherwise it fails. Nothing decoded before the failure
// is kept (buf is back to its former size), so raw bytes never follow
// partly decoded output.
bool decode_unit_bytes(const byte* data, uint32 data_len, ulong64 limit, ulong64 flags, bool stop_at_limit,
                       bool copy_stored, std::vector<byte>& buf, const byte*& p, ulong64& n) {
  const size_t kept = buf.size();
  if (!unit_is_stored(data, data_len, flags)) {
    buf.reserve(kept + (limit < LZNT1_FILE_UNIT ? static_cast<size_t>(limit) : LZNT1_FILE_UNIT));
    if (decode_unit_chunks(data, data_len, limit, stop_at_limit, buf)) {
      p = buf.data() + kept;
      n = buf.size() - kept;
      return true;
    }
    buf.resize(kept);
    if (!tail_holds_data(data, data_len)) return false;
  }
  n = limit < data_len ? limit : data_len;
  if (!copy_stored) {
    p = data;
    return true;
  }
  buf.insert(buf.end(), data, data + n);
  p = buf.data() + kept;
  return true;
}

}  // namespace

void significant_bits(ulong64 value, int& count) {
  count = 0;
  while (value) {
    ++count;
    value >>= 1;
  }
}

bool lznt1_split_copy_token(ushort16 token, ulong64 position, uint32& offset, uint32& length) {
  int b = 0;
  if (position > 0) significant_bits((position - 1) >> 4, b);
  if (b > 12) b = 12;  // positions past any real chunk: keep the shifts defined
  offset = (static_cast<uint32>(token) >> (12 - b)) + 1;
  length = (static_cast<uint32>(token) & (0x0FFFu >> b)) + 3;
  return position > 0 && offset <= position;
}

bool lznt1_decode_chunk(const byte* src, int src_len, byte*& out, uint32& out_len, int expected_len, bool allocate) {
  if (!src || src_len < 0 || expected_len < 0 || expected_len > static_cast<int>(LZNT1_CHUNK_BUFFER)) return false;
  if (allocate) {
    if (src_len > static_cast<int>(LZNT1_CHUNK_SIZE)) return false;
    out = new (std::nothrow) byte[LZNT1_CHUNK_BUFFER]();
    out_len = out ? LZNT1_CHUNK_BUFFER : 0;
    if (!out) return false;
  } else if (!out || out_len == 0) {
    return false;
  }
  // The 8-byte moves below may write a few bytes past the output so far,
  // but only below the expected length: those bytes are written again by
  // what follows or zeroed at the end, so every byte of the buffer ends as
  // a byte-at-a-time decoder leaves it when the chunk decodes.
  const uint32 cap = out_len;
  const uint32 wide_end = static_cast<uint32>(expected_len) < cap ? static_cast<uint32>(expected_len) : cap;
  const uint32 src_end = static_cast<uint32>(src_len);
  bool ok = static_cast<uint32>(expected_len) <= cap;
  uint32 i = 0;
  uint32 j = 0;
  while (ok && j < src_end && i < cap) {
    const uint32 flag = src[j++];
    uint32 item = 0;
    while (item < 8 && j < src_end) {
      const uint32 rest = flag >> item;
      if (!(rest & 1)) {
        // A run of literals up to the next copy token (or the group's end).
        uint32 run = rest ? uint32(__builtin_ctz(rest)) : 8 - item;
        if (run > src_end - j) run = src_end - j;
        const uint32 fit = run < cap - i ? run : cap - i;
        if (j + 8 <= src_end && i + 8 <= wide_end)
          std::memcpy(out + i, src + j, 8);
        else
          std::memcpy(out + i, src + j, fit);
        i += fit;
        j += fit;
        item += fit;
        if (fit < run) goto walk_done;  // the output is full
        continue;
      }
      if (j + 1 >= src_end) {  // the token's second byte lies past the chunk
        ok = false;
        break;
      }
      if (i == 0) {
        ok = false;
        break;
      }
      const uint32 token = static_cast<uint32>(src[j] | (src[j + 1] << 8));
      // The split of the token as lznt1_split_copy_token has it, its bit
      // count taken by one instruction.
      const uint32 high = (i - 1) >> 4;
      uint32 b = high ? 32 - uint32(__builtin_clz(high)) : 0;
      if (b > 12) b = 12;
      const uint32 offset = (token >> (12 - b)) + 1;
      const uint32 length = (token & (0x0FFFu >> b)) + 3;
      if (offset > i) {
        ok = false;
        break;
      }
      // Up to the end of the output. A copy that overlaps what it writes
      // repeats its bytes: moves of 8 bytes are right for it as long as the
      // offset is at least 8.
      const uint32 n = length < cap - i ? length : cap - i;
      byte* to = out + i;
      const byte* from = to - offset;
      if (offset >= 8 && i + n + 15 <= wide_end) {
        // Most copies are short: two moves without a test.
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 8);
        for (uint32 k = 16; k < n; k += 8) std::memcpy(to + k, from + k, 8);
      } else if (offset >= n) {
        std::memcpy(to, from, n);
      } else if (offset == 1) {
        std::memset(to, *from, n);
      } else {
        for (uint32 k = 0; k < n; ++k) to[k] = from[k];
      }
      i += n;
      if (n < length) goto walk_done;
      j += 2;
      ++item;
    }
  }
walk_done:
  if (!ok) {
    if (allocate) {
      delete[] out;
      out = nullptr;
    }
    out_len = 0;
    return false;
  }
  if (i < static_cast<uint32>(expected_len)) std::memset(out + i, 0, expected_len - i);
  out_len = static_cast<uint32>(expected_len);
  return true;
}

bool lznt1_decode_unit(void* sink, uint32& written, const byte* data, uint32 data_len, ulong64 limit, ulong64 flags) {
  written = 0;
  const ulong64 sinks = LZNT1_SINK_OSTREAM | LZNT1_SINK_FILEIO | LZNT1_SINK_BYTE_ARRAY;
  if (!sink || !data || data_len == 0 || limit == 0 || !(flags & sinks)) return false;
  if (!lznt1_sink_supported(flags)) return false;
  if (limit > 0xFFFFFFFFull) limit = 0xFFFFFFFFull;  // the count is 32-bit
  const byte* p;
  ulong64 n;
  if (!(flags & (LZNT1_SINK_OSTREAM | LZNT1_SINK_FILEIO))) {
    // A byte array gets the unit decoded straight onto its end.
    if (!decode_unit_bytes(data, data_len, limit, flags, false, true, *static_cast<byte_array*>(sink), p, n))
      return false;
    written = static_cast<uint32>(n);
    return true;
  }
  std::vector<byte> decoded;
  if (!decode_unit_bytes(data, data_len, limit, flags, false, false, decoded, p, n)) return false;
  if (n > 0) {
    if (flags & LZNT1_SINK_OSTREAM)
      static_cast<std::ostream*>(sink)->write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
    else
      lznt1_sink_append_fileio(sink, p, n);
  }
  written = static_cast<uint32>(n);
  return true;
}

bool lznt1_decode_unit_to_stream(const byte* data, uint32 data_len, std::ostream& out, ulong64 limit, ulong64& written,
                                 ulong64 flags) {
  written = 0;
  if (!data || data_len == 0 || limit == 0) return false;
  std::vector<byte> decoded;
  const byte* p;
  ulong64 n;
  if (!decode_unit_bytes(data, data_len, limit, flags, true, false, decoded, p, n)) return false;
  if (n > 0) out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
  written = n;
  return true;
}

namespace {

// The input file of a file call, opened once (read-only) and read through
// that descriptor; it is also what no output of the call may be.
class input_file {
 public:
  explicit input_file(const char* path) : m_fd(path && *path ? uni::open_file_descriptor(path, O_RDONLY, 0) : -1) {}
  ~input_file() {
    if (m_fd >= 0) ::close(m_fd);
  }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  int fd() const { return m_fd; }
  // Reads the whole file into out; false for one that cannot be read or is
  // empty.
  bool read_all(std::vector<byte>& out) const {
    out.clear();
    // A file or a device, as the input rule says; its size the rule's.
    input_shape shape;
    int error = 0;
    if (m_fd < 0 || !descriptor_input_shape(m_fd, shape, error) || !shape.is_random() || shape.size == 0) return false;
    try {
      out.resize(static_cast<size_t>(shape.size));
    } catch (...) {
      out.clear();
      return false;
    }
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done == out.size();
  }

 private:
  int m_fd;
};

// The output of a file call: out_path made new, as the write guard allows
// with the input open as in_fd (named in_path) as its input; false with why
// ("<out_path> exists, ...").
bool create_output(output_file& file, const char* out_path, int in_fd, const char* in_path, std::string& why) {
  if (!out_path || !*out_path) {
    why = "no output file is named";
    return false;
  }
  write_guard guard;
  guard.add_opened_input("source", in_path ? in_path : "", in_fd);
  return file.create(out_path, guard, out_path, why);
}

}  // namespace

bool lznt1_decode_file(const char* in_path, const char* out_path, uint32 start, uint32 max_len, std::string& why) {
  why.clear();
  const input_file in(in_path);
  std::vector<byte> file;
  if (!in.read_all(file)) {
    why = std::string(in_path ? in_path : "") + " cannot be read";
    return false;
  }
  if (start > file.size()) {
    why = "the start lies beyond the end of " + std::string(in_path);
    return false;
  }
  ulong64 len = file.size() - start;
  if (len > max_len) len = max_len;
  output_file written_file;
  if (!create_output(written_file, out_path, in.fd(), in_path, why)) return false;
  std::ostream out(&written_file);
  const byte* base = file.data() + start;
  std::vector<byte> padded;
  for (ulong64 off = 0; off < len; off += LZNT1_FILE_UNIT) {
    const byte* unit = base + off;
    if (len - off < LZNT1_FILE_UNIT) {  // the last unit, zero-padded to a whole one
      padded.assign(LZNT1_FILE_UNIT, 0);
      std::memcpy(padded.data(), unit, static_cast<size_t>(len - off));
      unit = padded.data();
    }
    ulong64 written = 0;
    if (!lznt1_decode_unit_to_stream(unit, LZNT1_FILE_UNIT, out, LZNT1_FILE_UNIT, written, LZNT1_PROBE_TAIL) ||
        written == 0) {
      why = "the unit at " + std::to_string(start + off) + " of " + in_path + " does not decode";
      return false;
    }
  }
  if (!written_file.close() || !out) {
    why = std::string(out_path) + " could not be written";
    return false;
  }
  return true;
}

bool lznt1_trace_file(const char* in_path, const char* out_path, std::string& why) {
  why.clear();
  const input_file in(in_path);
  if (in.fd() < 0) {
    why = std::string(in_path ? in_path : "") + " cannot be opened";
    return false;
  }
  output_file written_file;
  if (!create_output(written_file, out_path, in.fd(), in_path, why)) return false;
  std::ostream out(&written_file);
  std::vector<byte> file;
  in.read_all(file);  // an empty file gives an empty trace
  bool result = true;
  int counter = 1;
  ulong64 offset = 0;
  const uint32 size = static_cast<uint32>(file.size());
  char line[200];
  while (offset < size) {
    uint32 hdr = read_header(file.data(), size, static_cast<uint32>(offset));
    uint32 size_field = hdr & CHUNK_SIZE_MASK;
    int flag = (hdr >> 15) & 1;
    uint32 sig = (hdr >> 12) & 7;
    const char* kind;
    int shown = 1;
    ulong64 next;
    if (flag) {
      kind = "[compressed]";
      shown = counter++;
      next = offset + size_field + 3;
    } else if (size_field == CHUNK_SIZE_MASK) {
      kind = "[uncompressed]";
      next = offset + STORED_CHUNK_BYTES;
    } else if (size_field == 0) {
      out << "jumping to non zero data - skipping" << std::endl;
      kind = "[skipping zeros]";
      next = (offset & ~static_cast<ulong64>(LZNT1_CHUNK_SIZE - 1)) + LZNT1_CHUNK_SIZE;
    } else {
      out << "unknown data [error condition]" << std::endl;
      kind = "[error condition]";
      next = offset + 3;
      result = false;
    }
    if (!flag) counter = 2;
    std::snprintf(line, sizeof(line),
                  "%02d: offset: 0x%08x, raw: 0x%04x, flag: %d, sig: 0x%02x, chunk-3: 0x%04x, chunk: 0x%04x %s\n",
                  shown, static_cast<uint32>(offset), hdr, flag, sig, size_field, size_field + 3, kind);
    out << line;
    offset = next;
  }
  if (!written_file.close() || !out) {
    why = std::string(out_path) + " could not be written";
    return false;
  }
  if (!result) why = "a chunk header of " + std::string(in_path) + " is not valid";
  return result;
}
