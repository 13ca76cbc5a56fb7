// The data behind one attribute viewer: the stream's sizes, its resident
// value or its cluster runs on the volume, reads of any range of its content,
// the four line formats the viewer shows, the pattern search and the export
// of the whole stream. The content is what the walker digests and copies:
// compression units decoded, sparse runs and the bytes past the initialized
// size as zeros, index blocks with their sector tails restored, up to the
// bytes the stream holds (its slack is not part of it; the vol data tab
// shows clusters as stored). Nothing here touches a widget.
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "util/byte_array.h"
#include "util/jx_types.h"
#include "util/stream_search.h"

class CNtfs;
struct attrib_info;
struct data_attr_rec;

// Bytes a viewer row holds in each mode; the mode is known by this number.
enum : uint32 {
  VIEW_ROW_HEX = 16,
  VIEW_ROW_ASCII = 48,
  VIEW_ROW_UTF16 = 64,
  VIEW_ROW_WIDE_ASCII = 96,
};

// The largest range one display reads (longer requests are shortened).
const uint32 VIEW_READ_MAX = 0x1000000;
// The search reads the stream in chunks of this many bytes (of whole
// compression units when those are larger).
const uint32 VIEW_SEARCH_WINDOW = 0x8000;
// The export reads and writes pieces of this many bytes.
const uint32 VIEW_EXPORT_PIECE = 0x10000;

struct view_data_source {
  ulong64 m_entry;           // all ones when none
  ulong64 m_allocated_size;  // non-resident: allocated size; resident: value length
  // The limit of every read: the bytes the stream holds (non-resident: the
  // larger of its data and initialized sizes; resident: the value length).
  ulong64 m_data_size;
  ulong64 m_current_offset;  // first byte of the last display
  ulong64 m_valid_size;      // non-resident: initialized size; resident: value length
  ulong64 m_stated_size;     // non-resident: the data size its header states; resident: value length
  byte_array m_resident_value;
  CNtfs* m_volume;  // not owned
  std::vector<cluster_run> m_runs;
  bool m_valid;
  byte_array m_pattern;  // the last search pattern
  ulong64 m_last_hit;
  // Non-resident content: LZNT1 compression units (of 2^exponent clusters)
  // decoded as they are read; $INDEX_ALLOCATION blocks fixed up.
  bool m_compressed;
  uint32 m_unit_exponent;
  bool m_index_blocks;

  view_data_source() { reset(); }
  void reset();

  // Takes the stream of entry on volume: its attribute header gives the
  // sizes (non-resident: allocated at 40, data at 48, initialized at 56;
  // resident: the value length at 16) and how the content is stored, its
  // runs or resident value the data. False (and the source reset) when the
  // volume is missing or not valid, the entry is all ones, the header is
  // short, or the stream holds no runs / no value.
  bool set_attribute(CNtfs* volume, ulong64 entry, const data_attr_rec& stream);
  // The same from the volume engine's flat attribute record.
  bool set_attribute_alt(CNtfs* volume, ulong64 entry, const attrib_info& info);

  // length bytes (the capacity of buffer) of the content at offset into
  // buffer; length becomes the bytes read. The range is cut at the data size
  // (an offset equal to it reads nothing and fails); non-resident content
  // comes through the volume's runs as the walker reads it (see above; a
  // compressed stream whose units are not of 16 clusters cannot be read),
  // resident data from the value (cut where the held value ends).
  bool read_range(byte* buffer, ulong64 offset, uint32& length) const;
  // Bytes that reads should start at multiples of, so that nothing is
  // decoded twice: a compression unit's, else 1.
  uint32 read_granule() const;
  // The sizes and the kind of content of a non-resident stream.
  void set_non_resident(ulong64 allocated, ulong64 data_size, ulong64 initialized, uint32 type, uint32 flags,
                        uint32 exponent, ulong64 compressed_size, const std::vector<cluster_run>& runs);
  // read_range's non-resident part: the range lies inside the data size.
  bool read_content(byte* buffer, ulong64 offset, uint32& length) const;

  // Each reads length bytes at offset (length becomes the bytes read),
  // makes offset the current offset and writes the lines of its mode. False
  // when length is 0 or the read fails (the stream then gets nothing).
  bool write_hex_lines(std::ostream& out, ulong64 offset, uint32& length);
  bool write_ascii_lines(std::ostream& out, ulong64 offset, uint32& length);
  bool write_wide_ascii_lines(std::ostream& out, ulong64 offset, uint32& length);
  bool write_utf16_lines(std::ostream& out, ulong64 offset, uint32& length);
  // The writer of a row size (VIEW_ROW_*); false for any other size.
  bool write_lines(uint32 bytes_per_row, std::ostream& out, ulong64 offset, uint32& length);

  // The first occurrence of pattern at or after start, read in chunks of
  // search_chunk() bytes (stream_search_forward). False for an empty
  // pattern, a start at or past the data's end, a failed read or a stop.
  bool find(ulong64& hit, const byte_array& pattern, ulong64 start, const std::atomic<bool>* running = nullptr) const;
  // The whole stream searched from start, then from its first byte
  // (stream_search_around): what Find and FindNext do. True when found.
  bool find_around(const byte_array& pattern, ulong64 start, const std::atomic<bool>* running,
                   stream_search_result& out) const;
  // The larger of VIEW_SEARCH_WINDOW and the read granule, in whole
  // granules: no compression unit is decoded twice.
  uint32 search_chunk() const;
  // read_range as the searches' reader.
  stream_reader reader() const;
};

// The bytes Find looks for when text (UTF-8, as typed) is searched in a
// viewer whose rows hold bytes_per_row: in the UTF-16 and WideAscii modes
// the UTF-16LE units of the text, as those modes read what they show; in
// the others its UTF-8 bytes. False for an empty text or one that is not
// UTF-8.
bool view_text_pattern(const std::string& text, uint32 bytes_per_row, byte_array& pattern);

// What the viewer says when a search ends (it moves to a hit itself):
// nothing for a hit at or after the search's start; for a hit before it,
// "Found at 0x... (searched past the end, from the start)"; for no match,
// missing, then ": the whole stream (0x... bytes) was searched"; for a
// failed read, where the search stopped. Nothing for a stopped search.
std::string view_find_message(const stream_search_result& result, const std::string& missing, ulong64 data_size);

// The offset column of the text modes: the high 32 bits (4 digits at
// least) and a blank when not zero, then "hhhh llll:  ".
std::string view_line_offset(ulong64 offset);
// The characters of the text modes for the bytes of one row.
std::string ascii_row_text(const byte* p, uint32 n);
std::string wide_ascii_row_text(const byte* p, uint32 n);
std::string utf16_row_text(const byte* p, uint32 n);

// How an export ended.
enum class view_export_result { done, cancelled, read_failed, write_failed };

// Writes the whole content of source to the open file out: a resident value
// whole; otherwise, with runs, the data size's bytes as read_range gives
// them, in pieces of VIEW_EXPORT_PIECE bytes (a multiple of the read granule
// when that is larger). *current counts the bytes written; the export stops
// when *running turns false. failed_at is the offset of a failed read or
// write. Without a value or runs nothing is written (done).
view_export_result export_view_data(const view_data_source& source, std::ostream& out, std::atomic<ulong64>* current,
                                    std::atomic<bool>* running, ulong64& failed_at);
// The bytes export_view_data writes for source.
ulong64 view_export_size(const view_data_source& source);
