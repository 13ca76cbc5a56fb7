/*
 * Counts byte values, reads ranges, searches and walks a file, or serves reads from a copied block
 * of bytes. The constructors settle the name, size and valid flag first, because the later calls
 * test the flag and check ranges against the recorded size. File reads funnel through read_some,
 * which passes explicit offsets, so no result depends on the file position. compute_stats fills a
 * separate STATS, and compute_all moves such a result into the object itself. Methods open the
 * file on demand and share the one handle, so a close by one is made good by the next.
 */
#include "util/file_stats.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <memory>
#include <new>
#include <ostream>

#include "fileio/path_status.h"
#include "fileio/text_conversions.h"
#include "time/jx_time.h"

namespace {

// Statistics and the word sum read this much at a time; searches read
// windows of at least this much.
const ulong64 k_read_chunk = 0x10000;
const ulong64 k_search_window = 4096;
// One bin per byte value, so a byte can index the bins without a check.
const int k_bins = 256;

// A buffer of n bytes, or null when the memory cannot be had.
std::unique_ptr<byte[]> make_buffer(ulong64 n) {
  // A request for 0 bytes gives null too, so callers need only one test. The SIZE_MAX test matters
  // where size_t is narrower than 64 bits and the cast would cut n.
  if (n == 0 || n > SIZE_MAX) return nullptr;
  return std::unique_ptr<byte[]>(new (std::nothrow) byte[size_t(n)]);
}

ulong64 filetime_of_unix(long64 seconds) { return jx::time(seconds, jx::tt_unix).m_filetime; }

}  // namespace

// --- STATS

STATS::STATS(double mean, double stddev, double variance) {
  // Comes first because it zeroes the three values assigned next.
  clear();
  m_mean = mean;
  m_stddev = stddev;
  m_variance = variance;
}

void STATS::clear() {
  m_histogram.clear();
  // Running out of memory leaves the histogram empty instead of throwing; is_random then gives no
  // verdict and compute_stats refuses to fill it.
  try {
    m_histogram.assign(k_bins, 0);
  } catch (const std::bad_alloc&) {
    m_histogram.clear();
  }
  m_mean = m_stddev = m_variance = m_entropy = 0.0;
  m_max_count = 0;
  m_max_byte = 0;
  // A minimum above the maximum of 0 marks that nothing was counted. print and is_random test for
  // this order before subtracting, as the unsigned difference would wrap.
  m_min_count = 0xFFFF;
  m_min_byte = 0;
}

bool STATS::is_random() const {
  // Statistics of no bytes have no verdict.
  if (m_histogram.empty() || m_max_count == 0 || m_min_count > m_max_count) return false;
  // The gap between the fullest and the emptiest bin, in percent of the fullest: counts of 1000
  // and 600 give 40, still accepted, while one empty bin gives 100 and rules the data out.
  const double spread = double(m_max_count - m_min_count) / double(m_max_count) * 100.0;
  // Perfectly even bytes have a mean of 127.5, a standard deviation of about 73.9 and an entropy
  // of 1.0, so the limits leave some room around those values.
  return m_mean >= 120.0 && m_mean <= 130.0 && m_stddev >= 65.0 && m_entropy >= 0.987 && spread <= 40.0;
}

bool STATS::print(std::ostream& os) const {
  os << "mean:       " << m_mean << "\n";
  os << "stddev:     " << m_stddev << "\n";
  os << "variance:   " << m_variance << "\n\n";
  os << "entropy:    " << m_entropy << "\n";
  int populated = 0;
  for (ulong64 count : m_histogram) populated += count != 0;
  if (populated == k_bins)
    os << "all bins populated\n\n";
  else
    os << "num of bins empty: " << (k_bins - populated) << "\n\n";
  const ulong64 range = m_max_count >= m_min_count ? m_max_count - m_min_count : 0;
  const double percent = m_max_count ? double(range) / double(m_max_count) * 100.0 : 0.0;
  // The fill and the base persist, but setw holds for one item and is repeated for each count.
  // Five digits are a minimum; larger counts print in full.
  os << std::setfill('0') << std::hex;
  os << "min hist:   0x" << std::setw(5) << m_min_count << "\n";
  os << "max hist:   0x" << std::setw(5) << m_max_count << "\n";
  os << "range:      0x" << std::setw(5) << range << std::dec << " [ " << percent << "% ]\n";
  if (is_random()) os << "\nData considered 'random'\n";
  return true;
}

bool STATS::print_histogram(std::ostream& os, int bins) const {
  if (bins < 1 || bins > k_bins) return false;
  const int width = k_bins / bins;
  // Rounded up so that a remainder gets a row of its own: 3 bins give a width of 85 and 4 rows,
  // the last holding only byte 255.
  const int rows = (k_bins + width - 1) / width;
  std::vector<ulong64> sums;
  try {
    sums.assign(size_t(rows), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  os << "Histogram\n";
  ulong64 largest = 0;
  for (int i = 0; i < rows; ++i) {
    for (int b = i * width; b < i * width + width && b < k_bins; ++b) {
      // The size test lets an empty histogram, left by a failed allocation, print as zeros.
      if (size_t(b) < m_histogram.size()) sums[size_t(i)] += m_histogram[size_t(b)];
    }
    largest = std::max(largest, sums[size_t(i)]);
  }
  // Integer division, never below 1 so that it can divide. A largest row of 600 gives a scale of
  // 10 and 60 stars; one of 119 gives a scale of 1 and 119 stars, over the limit of 100, so the
  // text is printed instead.
  const ulong64 scale = largest > 60 ? largest / 60 : 1;
  os << "\n   bins      count     scaled graphic\n";
  os << " --------   -------    --------------\n";
  for (int i = 0; i < rows; ++i) {
    const int first = i * width;
    os << std::dec << std::setfill(' ') << std::setw(3) << first << " - " << std::setw(3) << (first + width - 1) << " ";
    os << std::hex << std::setfill('0') << "[ 0x" << std::setw(5) << sums[size_t(i)] << " ] ";
    const ulong64 stars = sums[size_t(i)] / scale;
    if (stars <= 100)
      os << std::string(size_t(stars), '*');
    else
      os << " <-- too large to display -->";
    os << "\n";
  }
  return true;
}

// --- FILE_STATS: construction and state

FILE_STATS::FILE_STATS(const byte* p, uint32 len) : STATS(0.0, 0.0, 0.0) {
  clear();
  if (!p || len == 0) return;
  byte_array_assign_bytes(m_bytes, p, len);
  // The copy is confirmed before the size and flags are set; if it came out short, the object
  // stays invalid and its reads refuse.
  if (m_bytes.size() != len) return;
  m_size = len;
  m_valid = m_in_memory = true;
}

FILE_STATS::FILE_STATS(const byte_array& bytes) : STATS(0.0, 0.0, 0.0) {
  clear();
  m_size = bytes.size();
  if (bytes.empty()) return;
  m_bytes = bytes;
  m_valid = m_in_memory = true;
}

FILE_STATS::FILE_STATS(const std::string& path, bool close_after) : STATS(0.0, 0.0, 0.0) {
  clear();
  m_name = path;
  // The result is not needed: on failure the times, ids and mode keep the 0 that clear gave them.
  load_file_info(utf8_to_wide(path));
  if (!open()) return;
  // The flag and the size must be set before compute_all, since compute_stats refuses an invalid
  // object and checks its range against m_size. An empty file is valid but gets no statistics.
  m_valid = true;
  refresh_size();
  m_has_stats = compute_all();
  rewind();
  if (close_after) close();
}

FILE_STATS::FILE_STATS(const std::string& path) : STATS(0.0, 0.0, 0.0) {
  clear();
  m_name = path;
  load_file_info(utf8_to_wide(path));
  if (!open()) return;
  m_valid = true;
  refresh_size();
  rewind();
}

FILE_STATS::FILE_STATS(const FILE_STATS& other) : STATS(0.0, 0.0, 0.0) {
  // Gives a defined value to the members the assignment leaves alone, such as the ids and the
  // mode.
  clear();
  *this = other;
}

FILE_STATS& FILE_STATS::operator=(const FILE_STATS& other) {
  if (this == &other) return *this;
  m_name = other.m_name;
  m_size = other.m_size;
  m_valid = other.m_valid;
  m_mean = other.m_mean;
  m_stddev = other.m_stddev;
  m_variance = other.m_variance;
  m_change_time = other.m_change_time;
  m_access_time = other.m_access_time;
  m_modify_time = other.m_modify_time;
  // The handle is not shared: this object drops its own, and open later uses the copied name.
  m_file.close();
  return *this;
}

FILE_STATS::~FILE_STATS() { m_file.close(); }

// Hides STATS::clear and does less: the histogram, entropy and bin extremes stay, as do the name
// and the file. The constructors get those from the STATS constructor.
void FILE_STATS::clear() {
  m_mean = m_stddev = m_variance = 0.0;
  m_size = 0;
  m_valid = m_has_stats = m_in_memory = false;
  m_change_time = m_access_time = m_modify_time = 0;
  m_gid = m_uid = m_mode = 0;
  m_bytes.clear();
}

// A file already open is kept as it is, so methods can call this without asking first. An empty
// name, as in an object built from bytes, fails.
bool FILE_STATS::open() {
  if (m_name.empty()) return false;
  if (m_file.is_open()) return true;
  m_file.open(m_name, true);
  return m_file.is_open();
}

bool FILE_STATS::close() {
  m_file.close();
  return true;
}

bool FILE_STATS::rewind() {
  if (!m_file.is_open()) return false;
  m_file.seek(0);
  return true;
}

// Moves the bound that every later range check uses, so it must not run in the middle of a walk
// that relies on m_size.
bool FILE_STATS::refresh_size() {
  if (!m_file.is_open()) return false;
  m_size = m_file.get_size();
  return true;
}

ulong64 FILE_STATS::get_size() const { return m_file.is_open() ? m_size : 0; }

bool FILE_STATS::load_file_info(const std::wstring& path) {
  struct stat64 st;
  // On failure no member has been changed.
  if (!stat_path_w(st, path)) return false;
  m_gid = ushort16(st.st_gid);
  m_uid = ushort16(st.st_uid);
  m_mode = ushort16(st.st_mode);
  m_change_time = filetime_of_unix(long64(st.st_ctime));
  m_modify_time = filetime_of_unix(long64(st.st_mtime));
  m_access_time = filetime_of_unix(long64(st.st_atime));
  return true;
}

bool FILE_STATS::get_change_time(ulong64& out) const {
  out = m_change_time;
  return out != 0;
}

bool FILE_STATS::get_access_time(ulong64& out) const {
  out = m_access_time;
  return out != 0;
}

bool FILE_STATS::get_modify_time(ulong64& out) const {
  out = m_modify_time;
  return out != 0;
}

double FILE_STATS::get_mean() const { return m_valid && m_has_stats ? m_mean : 0.0; }

double FILE_STATS::get_stddev() const { return m_valid && m_has_stats ? m_stddev : 0.0; }

double FILE_STATS::get_variance() const { return m_valid && m_has_stats ? m_variance : 0.0; }

// --- reading

ulong64 FILE_STATS::read_some(byte* dest, ulong64 len, ulong64 offset) {
  ulong64 done = 0;
  while (done < len) {
    // The count is 32-bit, so long reads go in pieces of at most 1 GiB; 2.5 GiB takes three.
    uint32 n = uint32(std::min<ulong64>(len - done, 0x40000000));
    // A failed or empty read ends the loop and the caller gets the count reached so far. Without
    // the test for 0, a read delivering nothing would repeat forever.
    if (!m_file.read_at(dest + done, n, offset + done) || n == 0) break;
    done += n;
  }
  return done;
}

// All or nothing in its result only: after a short read dest may already hold the first part.
bool FILE_STATS::read_all(byte* dest, ulong64 len, ulong64 offset) { return read_some(dest, len, offset) == len; }

bool FILE_STATS::read(void* dest, uint32 len, ulong64 offset, bool keep_open) {
  if (!m_valid || !dest || len == 0 || !range_ok(offset, len)) return false;
  if (m_in_memory) {
    // The sum cannot wrap, because range_ok has already bounded it by m_size.
    if (!range_ok(offset, len) || offset + len > m_bytes.size()) return false;
    std::memcpy(dest, m_bytes.data() + offset, len);
    return true;
  }
  if (!open()) return false;
  const bool ok = read_all(static_cast<byte*>(dest), len, offset);
  if (!keep_open) close();
  return ok;
}

bool FILE_STATS::read_into(byte_array& dest, uint32 len, ulong64 offset, bool keep_open) {
  if (!m_valid || len == 0 || !range_ok(offset, len)) return false;
  byte_array_assign_zeros(dest, len);
  if (dest.size() != len) return false;
  if (m_in_memory) return read(dest.data(), len, offset, keep_open);
  if (!open()) return false;
  const ulong64 got = read_some(dest.data(), len, offset);
  if (!keep_open) close();
  // A short read succeeds here, while read fails it; when nothing was delivered, dest ends up
  // empty.
  dest.resize(size_t(got));
  return got != 0;
}

bool FILE_STATS::read_byte(byte& dest, ulong64 offset, bool keep_open) {
  return offset < m_size && read(&dest, 1, offset, keep_open);
}

bool FILE_STATS::write_to_stream(std::ostream& os, uint32 len, ulong64 offset, bool keep_open) {
  if (!m_valid || len == 0 || !range_ok(offset, len)) return false;
  // The whole range is read before anything is written, so a failed read leaves the stream
  // untouched.
  std::unique_ptr<byte[]> buf = make_buffer(len);
  if (!buf || !read(buf.get(), len, offset, keep_open)) return false;
  os.write(reinterpret_cast<const char*>(buf.get()), std::streamsize(len));
  return bool(os);
}

// --- search

bool FILE_STATS::search_ready() { return m_valid && !m_in_memory; }

bool FILE_STATS::find(const byte_array& pattern, ulong64& result, ulong64 start, long64 end) {
  if (pattern.empty() || !search_ready()) return false;
  const ulong64 stop = end < 0 ? m_size : ulong64(end);
  if (start > m_size || stop > m_size) return false;
  // With start 50 and end 10 the search covers bytes 0 to 9.
  if (stop < start) start = 0;
  const ulong64 plen = pattern.size();
  // Past this test the span holds at least one pattern, so a window cut to the span is never
  // shorter than the pattern.
  if (plen > stop - start) return false;
  // Each window begins plen - 1 bytes before the end of the previous one,
  // so a match across the border is whole in the next; a window of at least
  // twice the pattern always moves on.
  const ulong64 window = std::min(std::max(k_search_window, 2 * plen), stop - start);
  std::unique_ptr<byte[]> buf = make_buffer(window);
  if (!buf || !open()) return false;
  bool found = false;
  for (ulong64 pos = start;;) {
    const ulong64 n = std::min(window, stop - pos);
    if (n < plen || !read_all(buf.get(), n, pos)) break;
    const void* hit = memmem(buf.get(), size_t(n), pattern.data(), size_t(plen));
    if (hit) {
      result = pos + ulong64(static_cast<const byte*>(hit) - buf.get());
      found = true;
      break;
    }
    if (pos + n >= stop) break;
    // With a window of 4096 and a pattern of 4 bytes, the next window begins at 4093, the first
    // position whose match would not have fitted.
    pos += n - plen + 1;
  }
  close();
  return found;
}

bool FILE_STATS::find_from(const byte_array& pattern, ulong64& result, ulong64 start) {
  return find(pattern, result, start, -1);
}

namespace {

// One literal run of a masked pattern, at its distance from the first run.
struct literal_run {
  ulong64 m_at;
  byte_array m_bytes;
};

// For wild, 41, 42, wild, 43 the runs are 41 42 at 0 and 43 at 3. Skipping a leading wild byte
// also skips the count of positions, so the first run is always at 0. False when no byte is
// literal.
bool cut_runs(const std::vector<pattern_byte>& pattern, std::vector<literal_run>& runs) {
  runs.clear();
  ulong64 pos = 0;
  bool in_run = false;
  for (const pattern_byte& e : pattern) {
    if (e.m_wild) {
      if (runs.empty()) continue;  // wild bytes before the first run do not count
      in_run = false;
    } else {
      if (!in_run) runs.push_back(literal_run{pos, byte_array()});
      in_run = true;
      runs.back().m_bytes.push_back(e.m_value);
    }
    ++pos;
  }
  return !runs.empty();
}

// The caller must have the whole span from at in its buffer. Run 0 is left out because memmem has
// just matched it.
bool later_runs_match(const std::vector<literal_run>& runs, const byte* at) {
  for (size_t i = 1; i < runs.size(); ++i) {
    if (std::memcmp(at + runs[i].m_at, runs[i].m_bytes.data(), runs[i].m_bytes.size()) != 0) return false;
  }
  return true;
}

}  // namespace

bool FILE_STATS::find_masked(const std::vector<pattern_byte>& pattern, ulong64& result) {
  std::vector<literal_run> runs;
  if (!search_ready() || !cut_runs(pattern, runs)) return false;
  const byte_array& first = runs[0].m_bytes;
  const ulong64 len0 = first.size();
  // Bytes from the start of the first run to the end of the last, inner wild bytes included;
  // trailing wild bytes add nothing.
  const ulong64 span = runs.back().m_at + runs.back().m_bytes.size();
  if (span > m_size) return false;
  // Candidates are taken one at a time, in file order, each searched from
  // the end of the previous one; one that does not fit the window is taken
  // up again at the start of the next.
  const ulong64 window = std::min(std::max(k_search_window, 2 * span), m_size);
  std::unique_ptr<byte[]> buf = make_buffer(window);
  if (!buf || !open()) return false;
  bool found = false;
  ulong64 pos = 0, next_allowed = 0;
  while (!found) {
    const ulong64 n = std::min(window, m_size - pos);
    if (n < len0 || !read_all(buf.get(), n, pos)) break;
    const ulong64 window_end = pos + n;
    const bool last = window_end == m_size;
    // next_allowed can lie past the window start. With a first run of 4 and a span of 6, a
    // candidate dropped at 4090 allows 4094, while the next window begins at 4093.
    ulong64 from = std::max(next_allowed, pos);
    // By default the next window repeats the last len0 - 1 bytes, where a first run may have
    // begun.
    ulong64 resume = window_end - len0 + 1;
    while (from + len0 <= window_end) {
      const void* hit = memmem(buf.get() + (from - pos), size_t(window_end - from), first.data(), size_t(len0));
      if (!hit) break;
      const ulong64 at = pos + ulong64(static_cast<const byte*>(hit) - buf.get());
      if (at + span <= window_end) {
        if (later_runs_match(runs, buf.get() + (at - pos))) {
          result = at;
          found = true;
          break;
        }
      } else if (!last) {
        // Here the window is at least twice the span, so at lies beyond pos and the search moves
        // on; the next window holds the candidate whole or reaches the end of the file.
        resume = at;
        break;
      }
      // Dropped (or reaching past the end of the file): on to the next.
      next_allowed = at + len0;
      // Candidates do not overlap: in aaaa the first run aa is tried at 0 and 2, not at 1.
      from = next_allowed;
    }
    if (found || last) break;
    pos = resume;
  }
  close();
  return found;
}

bool FILE_STATS::for_each_chunk(chunk_callback callback, uint32 user, uint32 chunk_size, uint32 overlap) {
  // Chunk lengths reach the callback as int32, hence the upper limit.
  if (!m_valid || !callback || chunk_size == 0 || chunk_size > 0x7FFFFFFFu) return false;
  if (m_in_memory) {
    if (m_bytes.size() > 0x7FFFFFFFu) return false;
    // A block in memory is handed over whole, whatever chunk_size and overlap say.
    callback(*this, user, m_bytes.data(), int32(m_bytes.size()), 0, 0);
    return true;
  }
  ulong64 n = chunk_size;
  ulong64 step_back = overlap;
  if (m_size < n) {
    n = m_size;
    step_back = 0;
  }
  // An overlap as long as the chunk would keep the offset from ever advancing, so it is dropped.
  if (step_back >= n) step_back = 0;
  if (n == 0) return true;
  std::unique_ptr<byte[]> buf = make_buffer(n);
  if (!buf) return false;
  if (!open()) return true;
  ulong64 offset = 0;
  bool first = true;
  while (offset < m_size) {
    // Only the last chunk is shortened, and the loop ends after it, so the subtraction of
    // step_back below always works on the full length.
    if (offset + n > m_size) n = m_size - offset;
    if (!read_all(buf.get(), n, offset)) break;
    callback(*this, user, buf.get(), int32(n), first ? 0 : int32(step_back), offset);
    // The chunk that reaches the end is the last.
    if (offset + n >= m_size) break;
    // With 10 bytes, chunks of 4 and an overlap of 1, the chunks begin at 0, 3 and 6. Without the
    // test above, a further chunk at 9 would repeat the last byte.
    offset += n - step_back;
    first = false;
  }
  return true;
}

uint32 FILE_STATS::word_sum() {
  if (!m_valid || !m_has_stats || m_in_memory || !open()) return 0;
  std::unique_ptr<byte[]> buf = make_buffer(k_read_chunk);
  if (!buf) return 0;
  uint32 sum = 0;
  for (ulong64 offset = 0; offset < m_size;) {
    // The chunk size is a multiple of 4, so no word straddles two chunks and only the last word of
    // the file can be short.
    const ulong64 n = std::min(k_read_chunk, m_size - offset);
    if (!read_all(buf.get(), n, offset)) break;
    for (ulong64 i = 0; i < n; i += 4) {
      // A short last word is padded with zeros.
      uint32 word = 0;
      // Final bytes 01 02 03 make the word 0x00030201.
      for (ulong64 k = 0; k < 4 && i + k < n; ++k) word |= uint32(buf[size_t(i + k)]) << (8 * k);
      sum += word;
      // A sum smaller than the word just added has wrapped: 0xFFFFFFFF plus 2 gives 1, and the
      // carry makes it 2. Adding the carry cannot wrap again.
      if (sum < word) ++sum;  // end-around carry
    }
    offset += n;
  }
  close();
  return sum;
}

// --- statistics

bool FILE_STATS::compute_stats(ulong64 offset, ulong64 length, STATS& out) {
  // Done before the checks, so that a false return leaves no older figures in out.
  out.clear();
  if (!m_valid || m_in_memory || length == 0 || !range_ok(offset, length)) return false;
  if (out.m_histogram.size() != size_t(k_bins)) return false;
  std::unique_ptr<byte[]> buf = make_buffer(k_read_chunk);
  if (!buf || !open()) return false;
  ulong64 counts[k_bins] = {};
  ulong64 total = 0;
  while (total < length) {
    const ulong64 want = std::min(k_read_chunk, length - total);
    const ulong64 got = read_some(buf.get(), want, offset + total);
    for (ulong64 i = 0; i < got; ++i) ++counts[buf[size_t(i)]];
    total += got;
    if (got != want) break;
  }
  rewind();
  // Statistics are of the bytes actually read.
  if (total == 0) return false;
  double sum = 0.0, squares = 0.0;
  for (int b = 0; b < k_bins; ++b) {
    out.m_histogram[size_t(b)] = counts[b];
    sum += double(counts[b]) * b;
    squares += double(counts[b]) * b * b;
  }
  const double count = double(total);
  // The variance is the mean of the squares less the square of the mean: for the bytes 0 and 2 the
  // mean is 1, the squares average 2 and the variance is 1.
  out.m_mean = sum / count;
  out.m_variance = squares / count - out.m_mean * out.m_mean;
  // Rounding can take the variance of nearly constant data slightly below 0, where the root would
  // be NaN.
  out.m_stddev = out.m_variance > 0.0 ? std::sqrt(out.m_variance) : 0.0;
  // Both extremes start from byte 0 and change on strict comparisons only, so the lowest byte
  // value wins a tie. Empty bins count for the minimum.
  out.m_min_count = out.m_max_count = counts[0];
  out.m_min_byte = out.m_max_byte = 0;
  double entropy = 0.0;
  for (int b = 0; b < k_bins; ++b) {
    if (counts[b] < out.m_min_count) {
      out.m_min_count = counts[b];
      out.m_min_byte = uint32(b);
    }
    if (counts[b] > out.m_max_count) {
      out.m_max_count = counts[b];
      out.m_max_byte = uint32(b);
    }
    // Absent values add nothing to the entropy, and the logarithm of 0 must not be taken.
    if (counts[b]) {
      const double p = double(counts[b]) / count;
      entropy += -p * std::log(p) / std::log(2.0);
    }
  }
  // Divides by 8, the most bits a byte can carry: two values equally often give 1 bit, stored as
  // 0.125.
  out.m_entropy = entropy / (std::log(256.0) / std::log(2.0));
  return true;
}

bool FILE_STATS::compute_all() {
  if (!rewind() || m_size == 0) return false;
  // Worked out in a temporary, so a failure keeps the object's present statistics; the assignment
  // touches the base part only, not the name, size or file.
  STATS s;
  if (!compute_stats(0, m_size, s)) return false;
  static_cast<STATS&>(*this) = s;
  return true;
}

// --- stream output

std::ostream& operator<<(std::ostream& os, const std::vector<byte_array>& arrays) {
  os << std::hex << std::setfill('0');
  for (const byte_array& a : arrays) {
    for (size_t i = 0; i < a.size(); ++i) {
      // The cast prints a number, not a character. The width must be set again for each byte.
      os << std::setw(2) << unsigned(a[i]) << ' ';
      if (i % 16 == 15) os << "\n";
    }
    os << "\n";
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const std::vector<pattern_byte>& pattern) {
  os << std::hex << "\n";
  os << std::setfill(' ') << std::setw(8) << "byte" << std::setw(8) << "wild" << std::setw(8) << "dummy"
     << "\n";
  os << std::setw(8) << "----" << std::setw(8) << "----" << std::setw(8) << "-----"
     << "\n";
  os << std::boolalpha;
  for (const pattern_byte& e : pattern) {
    static const char k_digits[] = "0123456789abcdef";
    // Built by hand so that setw(8) pads the whole text, such as 0x4a, as one item.
    const char value[5] = {'0', 'x', k_digits[e.m_value >> 4], k_digits[e.m_value & 15], 0};
    os << std::setw(8) << value << std::setw(8) << e.m_wild << std::setw(8) << e.m_dummy << "\n";
  }
  return os;
}

// Sets no base or bool format, so it prints in whatever the stream has, such as the hex and true
// or false left by the pattern output.
std::ostream& operator<<(std::ostream& os, const std::vector<address_offset_entry>& entries) {
  for (const address_offset_entry& e : entries) {
    os << "address: " << e.m_address << "\n";
    os << "offset : " << e.m_offset << "\n";
    os << "dead?  : " << e.m_dead << "\n\n";
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const std::vector<byte_run>& runs) {
  os << std::hex;
  for (const byte_run& r : runs) {
    os << "address: 0x" << r.m_address << "\n";
    os << "size : 0x" << r.m_size << "\n\n";
  }
  return os;
}
