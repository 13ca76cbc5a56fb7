// Byte statistics of a file: a 256-bin histogram, mean, variance, standard
// deviation and a normalised entropy (STATS), with a verdict whether the
// content looks random and text reports; and FILE_STATS, a read-only
// byte-level view of one file or one in-memory block: ranged reads, plain and
// wildcard search, a chunk walk, a 32-bit word sum, the owner, mode and times.
//
// FILE_STATS opens its file on demand, always read-only, and may close it
// between calls; the file is never written. Every range is checked against
// the size recorded at construction before the file is touched. An object
// built from bytes serves reads, the stream output and the chunk walk from
// its copy; searches, statistics and the word sum need a file. Offsets and
// lengths of files are 64-bit.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

class STATS {
 public:
  double m_mean;
  double m_stddev;
  double m_variance;
  double m_entropy;                  // Shannon entropy / 8: 0.0 to 1.0
  std::vector<ulong64> m_histogram;  // one count per byte value
  ulong64 m_max_count;
  uint32 m_max_byte;
  ulong64 m_min_count;
  uint32 m_min_byte;

  explicit STATS(double mean = 0.0, double stddev = 0.0, double variance = 0.0);

  // 256 zero bins, the values 0, min count 0xFFFF.
  void clear();
  // 120 <= mean <= 130, stddev >= 65, entropy >= 0.987 and the bins within
  // 40 % of the fullest; never for statistics of no bytes.
  bool is_random() const;
  // The statistics report; the stream keeps the fill '0'.
  bool print(std::ostream& os) const;
  // bins rows of 256 / bins byte values each (a last, partial row when that
  // does not divide 256); false for bins outside 1 to 256. The stream is
  // left in hex with the fill '0'.
  bool print_histogram(std::ostream& os, int bins) const;
};

// One element of a masked search pattern: a byte, or any byte when wild.
struct pattern_byte {
  byte m_value = 0;
  bool m_wild = false;
  uint32 m_dummy = 0;  // carried and printed only
};

// A found range: file offset and length.
struct byte_run {
  ulong64 m_address = 0;
  ulong64 m_size = 0;
};

struct address_offset_entry {
  int32 m_address = 0;
  int32 m_offset = 0;
  bool m_dead = false;
};

class FILE_STATS;

// Called by for_each_chunk: the object, the caller's value, the chunk and its
// length, how many leading bytes repeat the end of the previous chunk (0 for
// the first), and the chunk's file offset.
typedef void (*chunk_callback)(FILE_STATS& stats, uint32 user, const byte* chunk, int32 len, int32 overlap,
                               ulong64 offset);

class FILE_STATS : public STATS {
 public:
  std::string m_name;  // UTF-8 path; empty for bytes
  ulong64 m_size;      // recorded at construction and by refresh_size
  bool m_valid;
  bool m_has_stats;  // the construction computed the statistics
  uni::fileio m_file;
  bool m_in_memory;
  byte_array m_bytes;
  ulong64 m_change_time;  // FILETIMEs; 0 when unknown
  ulong64 m_access_time;
  ulong64 m_modify_time;
  ushort16 m_gid;
  ushort16 m_uid;
  ushort16 m_mode;

  // A copy of the bytes; invalid for a null pointer or a length of 0.
  FILE_STATS(const byte* p, uint32 len);
  explicit FILE_STATS(const byte_array& bytes);
  // Opens the file read-only and computes the statistics; closes it when
  // close_after is set.
  FILE_STATS(const std::string& path, bool close_after);
  // Opens the file read-only, without statistics; it stays open.
  explicit FILE_STATS(const std::string& path);
  FILE_STATS(const FILE_STATS& other);
  // Copies the name, size, valid flag, mean, stddev, variance and the times;
  // closes this object's file.
  FILE_STATS& operator=(const FILE_STATS& other);
  virtual ~FILE_STATS();

  void clear();

  // --- file state
  bool open();  // read-only; never creates or truncates
  bool close();
  bool rewind();
  bool refresh_size();
  ulong64 get_size() const;  // 0 while the file is closed
  bool load_file_info(const std::wstring& path);
  bool get_change_time(ulong64& out) const;
  bool get_access_time(ulong64& out) const;
  bool get_modify_time(ulong64& out) const;
  double get_mean() const;
  double get_stddev() const;
  double get_variance() const;

  // --- reads. The range must lie inside the recorded size. The file is
  // closed afterwards unless keep_open is set.
  bool read(void* dest, uint32 len, ulong64 offset, bool keep_open);
  // Sized to len, then shortened to what was read; true when anything was.
  bool read_into(byte_array& dest, uint32 len, ulong64 offset, bool keep_open);
  bool read_byte(byte& dest, ulong64 offset, bool keep_open);
  bool write_to_stream(std::ostream& os, uint32 len, ulong64 offset, bool keep_open);

  // --- search and walking; the searches close the file.
  // The first whole occurrence of pattern in [start, end) (end < 0: the
  // size; end < start: start becomes 0). False for an empty pattern.
  bool find(const byte_array& pattern, ulong64& result, ulong64 start, long64 end);
  bool find_from(const byte_array& pattern, ulong64& result, ulong64 start);
  // The pattern's literal runs with wild bytes between them: candidates are
  // the occurrences of the first run, each searched from the end of the
  // previous one; result is the first candidate at which every later run
  // stands. Wild bytes before the first run and after the last do not count.
  bool find_masked(const std::vector<pattern_byte>& pattern, ulong64& result);
  // Chunks of chunk_size bytes, each beginning overlap bytes before the end
  // of the previous one; the file stays open. chunk_size 1 to 0x7FFFFFFF.
  bool for_each_chunk(chunk_callback callback, uint32 user, uint32 chunk_size, uint32 overlap);
  // Little-endian 32-bit words added with end-around carry (a short last
  // word is padded with zeros); 0 without statistics or file.
  uint32 word_sum();

  // --- statistics of [offset, offset + length) into out, over the bytes
  // actually read; false when none was read. The file stays open.
  bool compute_stats(ulong64 offset, ulong64 length, STATS& out);
  // The whole file into this object's own statistics; the file must be open.
  bool compute_all();

 private:
  bool range_ok(ulong64 offset, ulong64 len) const { return offset <= m_size && len <= m_size - offset; }
  ulong64 read_some(byte* dest, ulong64 len, ulong64 offset);
  bool read_all(byte* dest, ulong64 len, ulong64 offset);
  bool search_ready();
};

std::ostream& operator<<(std::ostream& os, const std::vector<byte_array>& arrays);
std::ostream& operator<<(std::ostream& os, const std::vector<pattern_byte>& pattern);
std::ostream& operator<<(std::ostream& os, const std::vector<address_offset_entry>& entries);
std::ostream& operator<<(std::ostream& os, const std::vector<byte_run>& runs);
