// Timeline rows of a file's four times: last modified (M), last accessed
// (A), metadata changed (C) and created (B). macb_times collects the four
// times with their labels; build_macb_rows makes one row per distinct
// instant with its four-character flag text ("MACB", "M.C.", "..C.", ...)
// and labels text, in ascending order of the raw values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "time/jx_time.h"
#include "util/byte_array.h"

struct macb_times {
  // The four raw values in the encoding m_type. After macb_to_unix they are
  // Unix seconds (m_type tt_unix) held as SIGNED 64-bit values in these
  // unsigned slots: a time before 1970 is a negative number of seconds
  // (read it as long64(slot) when printing); 0 means no time.
  ulong64 m_modified = 0;
  ulong64 m_accessed = 0;
  ulong64 m_changed = 0;
  ulong64 m_created = 0;
  // Per-role labels of a row's labels text; an empty one uses the tag form.
  std::string m_label_modified;
  std::string m_label_accessed;
  std::string m_label_changed;
  std::string m_label_created;
  // Written before the bracketed flags when a role has no label ("$SI").
  std::string m_tag;
  jx::type_time m_type = jx::tt_filetime;
  uint32 m_context = 0;  // copied into every row
  // Extra change times (FILETIMEs), in parallel lists: index i of each
  // belongs to extra time i. m_extra_used[i] is 1 once a row took it.
  std::vector<ulong64> m_extra_times;
  std::vector<std::string> m_extra_labels;
  std::vector<std::string> m_extra_sources;
  std::vector<std::string> m_extra_names;
  std::vector<byte> m_extra_used;

  macb_times() { reset(); }
  // Times 0, labels and tag empty, type FILETIME, context 0, no extra times.
  void reset();
  void set(ulong64 modified, ulong64 accessed, ulong64 changed, ulong64 created, jx::type_time type);
  void set_labels(const std::string& modified, const std::string& accessed, const std::string& changed,
                  const std::string& created);
  // "Last Modified", "Last Access", "Metadata Changed", "Created".
  void set_default_labels();
  // A further change time. When it equals extra times already held, each
  // non-empty text not yet contained in their entries is appended to them
  // after "; "; otherwise it is added as a new extra time.
  void add_extra_time(ulong64 filetime, const std::string& label, const std::string& source, const std::string& name);
};

// One timeline row.
struct macb_row {
  jx::type_time m_type = jx::tt_filetime;  // the record's encoding
  ulong64 m_value = 0;                     // raw value of the row's time
  jx::time m_time;
  std::string m_macb;    // four characters: "M", "A", "C", "B" or "."
  std::string m_labels;  // the labels text
  uint32 m_context = 0;
  std::vector<std::string> m_texts;  // not filled by build_macb_rows
  std::string m_source;              // sources of the extra times in the row
  std::string m_name;                // file names of the extra times in the row
  std::string m_user;                // not filled by build_macb_rows
  std::string m_text_1;              // not filled by build_macb_rows
  std::string m_text_2;              // not filled by build_macb_rows
  byte m_flag = 0;                   // not filled by build_macb_rows

  macb_row() = default;
  void reset() { *this = macb_row(); }
};

// Rows keyed by m_value: ascending raw values, equal keys in insertion
// order.
typedef std::multimap<ulong64, macb_row> macb_row_map;

// Types tt_filetime, tt_chrome, tt_firefox and tt_safari: the four slots
// are set to 0, then each non-zero input is stored as signed Unix seconds
// (negative before 1970; a value that does not convert leaves 0), and the
// type becomes tt_unix. tt_unix: stored as they are. Any other type changes
// nothing.
void macb_to_unix(macb_times& out, ulong64 modified, ulong64 accessed, ulong64 changed, ulong64 created,
                  jx::type_time type);

// Adds the rows of the record to rows: one per distinct valid time (0 and
// invalid times, such as negative Unix seconds, make none), with the extra
// change times joining rows at the same instant or standing alone as
// "..C.". Marks the extra times it places.
void build_macb_rows(macb_row_map& rows, macb_times& m, jx::type_time type);

// Packs up to eight times: a 9-byte header (count - 1, index of the largest
// time as the base, milliseconds flag, the base with the delta width in its
// top bits), then each other time's distance below the base in 100-ns units
// (or whole milliseconds) in 1, 2, 4, 6 or 8 bytes. Appends to out and
// returns the bytes appended; 0 (nothing appended) for no times, more than
// eight, or a time negative as signed 64-bit.
ushort16 pack_time_set(const std::vector<ulong64>& times, byte_array& out, bool milliseconds);
