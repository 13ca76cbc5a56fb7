// MACB timeline rows and the packed time list.
#include "time/macb_rows.h"

#include <algorithm>

#include "util/le_bytes.h"

namespace {

// The texts of one row under construction.
struct row_text {
  // Held by reference, so the record must outlive the row text.
  const macb_times& m_record;
  std::string m_flags;
  std::string m_labels;
  std::string m_source;
  std::string m_name;
  // True once m_labels holds a label, so that the next one is set off by "; ".
  bool m_started = false;

  explicit row_text(const macb_times& record) : m_record(record) {}

  bool tagged() const { return !m_record.m_tag.empty(); }

  void append_label(const std::string& label) {
    if (m_started) m_labels += "; ";
    m_labels += label;
    m_started = true;
  }

  // The row's own role: its label, or the tag and the opening of the
  // bracketed flags.
  void open(const std::string& label, const char* tag_opening) {
    // A label takes precedence over the tag. For a record with tag X and no labels, modified and
    // changed times that coincide build up to "X [M.C.]".
    if (!label.empty()) {
      m_labels = label;
      m_started = true;
    } else if (tagged()) {
      m_labels = m_record.m_tag + tag_opening;
    }
  }

  // A later role that falls on the row's instant.
  void present(char letter, const std::string& label) {
    // The letter goes into the flags in any case; the label or tag text follows the same order, so
    // calls must come in the order M, A, C, B.
    m_flags += letter;
    if (!label.empty())
      append_label(label);
    else if (tagged())
      m_labels += letter;
  }

  void absent() {
    m_flags += '.';
    if (tagged()) m_labels += '.';
  }

  void close() {
    if (tagged()) m_labels += ']';
  }
};

// The state of one build: the four times, the extra times' keys and how many
// are still unplaced.
struct row_builder {
  macb_row_map& m_rows;
  macb_times& m_record;
  // Index order matches the letters of a row's flags.
  jx::time m_times[4];  // M, A, C, B
  // Extra times as FILETIMEs, parallel to the record's lists and compared directly with the
  // FILETIME of a row.
  std::vector<ulong64> m_keys;
  size_t m_unplaced = 0;

  row_builder(macb_row_map& rows, macb_times& record) : m_rows(rows), m_record(record) {}

  // Two times coincide when the second is valid and both have the same
  // FILETIME.
  static bool coincide(const jx::time& row, const jx::time& other) {
    // The row's own validity is not tested here; build_macb_rows has checked it before it opens
    // the row.
    return other.m_valid && other.m_filetime == row.m_filetime;
  }

  // Extra times at the row's instant join it; true when any did.
  bool join_extras(row_text& row, const jx::time& at) {
    bool joined = false;
    const size_t n = m_keys.size();
    // Stops early once no extra time is left to place.
    for (size_t i = 0; i < n && m_unplaced > 0; ++i) {
      if (m_record.m_extra_used[i] || m_keys[i] != at.m_filetime) continue;
      // The mark is kept in the record, not in the builder, so an extra time joins one row only
      // and is also passed over by a later build from the same record.
      m_record.m_extra_used[i] = 1;
      --m_unplaced;
      joined = true;
      if (!m_record.m_extra_labels[i].empty()) row.append_label(m_record.m_extra_labels[i]);
      // Sources and names are appended without a separator, unlike labels.
      row.m_source += m_record.m_extra_sources[i];
      row.m_name += m_record.m_extra_names[i];
    }
    return joined;
  }

  // value is the raw number, in the record's encoding for the four main times and as a FILETIME
  // for extra ones. It serves both as the map key and as the row's m_value.
  void store(const row_text& text, ulong64 value, const jx::time& t) {
    macb_row row;
    row.m_type = m_record.m_type;
    row.m_value = value;
    row.m_time = t;
    row.m_macb = text.m_flags;
    row.m_labels = text.m_labels;
    row.m_source = text.m_source;
    row.m_name = text.m_name;
    row.m_context = m_record.m_context;
    m_rows.emplace(value, row);
  }
};

// The record of a raw time. The four times of a file mostly repeat those of
// its other rows (the names' times, the standard times): the last few
// records made are kept, a thread's own, and given again for the same value.
const jx::time& time_of(ulong64 value, jx::type_time type) {
  struct made {
    ulong64 value = 0;
    jx::type_time type = jx::tt_filetime;
    bool used = false;
    jx::time time;
  };
  // Thread-local storage lets threads build rows at once without a lock. The returned reference
  // points into this array, so it holds only until the slot is reused; the caller copies the time
  // at once.
  static thread_local made kept[8];
  static thread_local size_t next = 0;
  for (const made& m : kept)
    if (m.used && m.value == value && m.type == type) return m.time;
  // Slots are refilled in turn, whether or not their entry was used lately.
  made& m = kept[next];
  next = (next + 1) % (sizeof kept / sizeof kept[0]);
  m.value = value;
  m.type = type;
  m.used = true;
  m.time = jx::time(value, type);
  return m.time;
}

}  // namespace

void macb_times::reset() {
  m_modified = m_accessed = m_changed = m_created = 0;
  m_label_modified.clear();
  m_label_accessed.clear();
  m_label_changed.clear();
  m_label_created.clear();
  m_tag.clear();
  m_type = jx::tt_filetime;
  m_context = 0;
  m_extra_times.clear();
  m_extra_labels.clear();
  m_extra_sources.clear();
  m_extra_names.clear();
  m_extra_used.clear();
}

// Sets the times and their encoding only; labels, tag, context and extra times stay as they were.
void macb_times::set(ulong64 modified, ulong64 accessed, ulong64 changed, ulong64 created, jx::type_time type) {
  m_modified = modified;
  m_accessed = accessed;
  m_changed = changed;
  m_created = created;
  m_type = type;
}

void macb_times::set_labels(const std::string& modified, const std::string& accessed, const std::string& changed,
                            const std::string& created) {
  m_label_modified = modified;
  m_label_accessed = accessed;
  m_label_changed = changed;
  m_label_created = created;
}

void macb_times::set_default_labels() { set_labels("Last Modified", "Last Access", "Metadata Changed", "Created"); }

// Keeps one entry per instant: a repeated time adds its texts to the existing entry instead of a
// new one.
void macb_times::add_extra_time(ulong64 filetime, const std::string& label, const std::string& source,
                                const std::string& name) {
  bool matched = false;
  auto merge = [](std::string& entry, const std::string& text) {
    // A text already contained in the entry is left out, even as part of a longer one: "Access"
    // adds nothing to "Last Access".
    if (!text.empty() && entry.find(text) == std::string::npos) entry += "; " + text;
  };
  for (size_t i = 0; i < m_extra_times.size(); ++i) {
    if (m_extra_times[i] != filetime) continue;
    matched = true;
    merge(m_extra_labels[i], label);
    merge(m_extra_sources[i], source);
    merge(m_extra_names[i], name);
  }
  if (matched) return;
  // The five lists grow together, since an index has to mean the same extra time in each.
  m_extra_times.push_back(filetime);
  m_extra_labels.push_back(label);
  m_extra_sources.push_back(source);
  m_extra_names.push_back(name);
  m_extra_used.push_back(0);
}

void macb_to_unix(macb_times& out, ulong64 modified, ulong64 accessed, ulong64 changed, ulong64 created,
                  jx::type_time type) {
  // Both arrays use the order modified, accessed, changed, created, so an index pairs an input
  // with its slot.
  const ulong64 in[4] = {modified, accessed, changed, created};
  ulong64* slots[4] = {&out.m_modified, &out.m_accessed, &out.m_changed, &out.m_created};
  switch (type) {
    case jx::tt_filetime:
    case jx::tt_chrome:
    case jx::tt_firefox:
    case jx::tt_safari:
      for (int i = 0; i < 4; ++i) {
        // The times of a row mostly hold one instant: made once.
        if (i > 0 && in[i] == in[i - 1]) {
          *slots[i] = *slots[i - 1];
          // The previous slot is already converted, so copying it also repeats a 0 left by a
          // failed conversion.
          continue;
        }
        *slots[i] = 0;
        // Zero means no time and stays zero, instead of becoming the start of the source
        // encoding's epoch.
        if (in[i] == 0) continue;
        long64 s = 0;
        bool ok = false;
        if (type == jx::tt_filetime)
          ok = filetime_to_unix(in[i], s);
        else if (type == jx::tt_chrome)
          ok = chrome_to_unix(in[i], s);
        else if (type == jx::tt_firefox)
          ok = firefox_to_unix(long64(in[i]), s);
        else
          ok = safari_to_unix(in[i], s);
        // Signed seconds in the unsigned slot: before 1970 stays negative.
        if (ok) *slots[i] = ulong64(s);
      }
      // The slots now hold seconds, so the type has to change with them.
      out.m_type = jx::tt_unix;
      break;
    case jx::tt_unix:
      for (int i = 0; i < 4; ++i) *slots[i] = in[i];
      out.m_type = jx::tt_unix;
      break;
    // Other encodings leave out untouched, its type included.
    default:
      break;
  }
}

// Makes one row per distinct instant, visiting the roles in the order M, A, C, B; a later role at
// the same instant joins the earlier row. If modified equals changed and accessed equals created,
// the rows are "M.C." and ".A.B". type decodes the four values, while the rows carry the record's
// m_type.
void build_macb_rows(macb_row_map& rows, macb_times& m, jx::type_time type) {
  row_builder b(rows, m);
  enum { M, A, C, B };
  const ulong64 values[4] = {m.m_modified, m.m_accessed, m.m_changed, m.m_created};
  for (int i = 0; i < 4; ++i) b.m_times[i] = time_of(values[i], type);
  // The parallel lists are trusted only as far as all of them reach.
  size_t n = m.m_extra_times.size();
  n = std::min({n, m.m_extra_labels.size(), m.m_extra_sources.size(), m.m_extra_names.size(), m.m_extra_used.size()});
  // Each key is taken from a built time, so it is compared in the same form as the FILETIMEs of
  // the main times.
  for (size_t i = 0; i < n; ++i) b.m_keys.push_back(jx::time(long64(m.m_extra_times[i]), jx::tt_filetime).m_filetime);
  b.m_unplaced = n;
  // Extra times marked by an earlier build are already placed and must not keep the later loops
  // waiting for them.
  for (size_t i = 0; i < n; ++i)
    if (m.m_extra_used[i]) --b.m_unplaced;
  // Set when a role joins an earlier row, so that it gets no row of its own. M needs no such mark
  // because its row comes first.
  bool a_placed = false, c_placed = false, b_placed = false;
  const jx::time& tM = b.m_times[M];
  const jx::time& tA = b.m_times[A];
  const jx::time& tC = b.m_times[C];
  const jx::time& tB = b.m_times[B];

  // A raw value of zero means that the time is absent, even if it converts to a valid time.
  if (tM.m_valid && m.m_modified != 0) {
    row_text r(m);
    r.m_flags = "M";
    r.open(m.m_label_modified, " [M");
    if (row_builder::coincide(tM, tA)) {
      r.present('A', m.m_label_accessed);
      a_placed = true;
    } else {
      r.absent();
    }
    bool c_present = false;
    if (row_builder::coincide(tM, tC)) {
      r.present('C', m.m_label_changed);
      c_placed = c_present = true;
    }
    // Extra times count as the C role. They must be joined before the third flag is settled, since
    // a match turns a "." into "C".
    if (b.join_extras(r, tM)) {
      if (!c_present) r.m_flags += 'C';
      c_present = true;
    }
    if (!c_present) r.absent();
    if (row_builder::coincide(tM, tB)) {
      r.present('B', m.m_label_created);
      b_placed = true;
    } else {
      r.absent();
    }
    r.close();
    b.store(r, m.m_modified, tM);
  }

  // The first flag is a dot from the start: a modified time at this instant would already have
  // taken the accessed time into its row.
  if (tA.m_valid && m.m_accessed != 0 && !a_placed) {
    row_text r(m);
    r.m_flags = ".A";
    r.open(m.m_label_accessed, " [.A");
    bool c_present = false;
    if (!c_placed && row_builder::coincide(tA, tC)) {
      r.present('C', m.m_label_changed);
      c_placed = c_present = true;
    }
    if (b.join_extras(r, tA)) {
      if (!c_present) r.m_flags += 'C';
      c_present = true;
    }
    if (!c_present) r.absent();
    if (!b_placed && row_builder::coincide(tA, tB)) {
      r.present('B', m.m_label_created);
      b_placed = true;
    } else {
      r.absent();
    }
    r.close();
    b.store(r, m.m_accessed, tA);
  }

  if (!c_placed && tC.m_valid && m.m_changed != 0) {
    row_text r(m);
    r.m_flags = "..C";
    r.open(m.m_label_changed, " [..C");
    // The result is not needed, because this row carries C already.
    b.join_extras(r, tC);
    if (!b_placed && row_builder::coincide(tC, tB)) {
      r.present('B', m.m_label_created);
      b_placed = true;
    } else {
      r.absent();
    }
    r.close();
    b.store(r, m.m_changed, tC);
  }

  if (!b_placed && tB.m_valid && m.m_created != 0) {
    row_text r(m);
    // Joined first because the outcome decides the flags. The labels of extra times therefore
    // stand before the created label in this row.
    const bool joined = b.join_extras(r, tB);
    r.m_flags = joined ? "..CB" : "...B";
    if (!m.m_label_created.empty())
      r.append_label(m.m_label_created);
    else if (r.tagged())
      r.m_labels += m.m_tag + (joined ? " [..CB]" : " [...B]");
    b.store(r, m.m_created, tB);
  }

  // Extra times that fell on none of the four instants stand alone.
  for (size_t i = 0; i < n && b.m_unplaced > 0; ++i) {
    if (m.m_extra_used[i]) continue;
    // Marked before the validity test, so an invalid time is settled as well and not tried again
    // by a later build.
    m.m_extra_used[i] = 1;
    --b.m_unplaced;
    const jx::time t(long64(m.m_extra_times[i]), jx::tt_filetime);
    if (!t.m_valid) continue;  // an invalid time makes no row
    row_text r(m);
    // A lone extra time is shown in the C position and uses its own label, not the record's tag.
    r.m_flags = "..C.";
    r.m_labels = m.m_extra_labels[i];
    r.m_source = m.m_extra_sources[i];
    r.m_name = m.m_extra_names[i];
    b.store(r, b.m_keys[i], t);
  }
}

// Appends the packed list to out and returns the number of bytes added. The refusals come before
// out is touched, so 0 means that nothing was appended.
ushort16 pack_time_set(const std::vector<ulong64>& times, byte_array& out, bool milliseconds) {
  const size_t count = times.size();
  // The header has three bits each for the count less one and the base index, which limits a list
  // to eight times.
  if (count == 0 || count > 8) return 0;
  size_t base_index = 0;
  ulong64 base = 0;
  for (size_t i = 0; i < count; ++i) {
    if (long64(times[i]) < 0) return 0;
    // The latest time becomes the base, so the other times lie at or before it. On a tie the first
    // one wins, and a list of zeros keeps base 0 at index 0.
    if (times[i] != 0 && times[i] > base) {
      base = times[i];
      base_index = i;
    }
  }
  ulong64 diffs[8] = {};
  uint32 width = 1;
  for (size_t i = 0; i < count; ++i) {
    if (i == base_index) continue;
    ulong64 d = 0;
    if (milliseconds)
      filetime_diff_ms(base, times[i], d);
    else
      filetime_diff(base, times[i], d);
    diffs[i] = d;
    // The width only grows and fits the largest delta: 70000 needs four bytes. It skips 3, 5 and
    // 7, for which decode_packed_times yields no value.
    if (d > 0xFF && width < 2) width = 2;
    if (d > 0xFFFF && width < 4) width = 4;
    if (d >= (1ULL << 32) && width < 6) width = 6;
    if (d >= (1ULL << 48) && width < 8) width = 8;
  }
  byte header[9];
  // Three times with the base at index 2 in milliseconds give 2 | 16 | 64 = 0x52.
  header[0] = byte((count - 1) | (base_index << 3) | (milliseconds ? 0x40 : 0));
  // The base fills the low 60 bits and the width less one the bits above it, as
  // decode_packed_times takes them apart.
  put_le64(header + 1, (base & 0x0FFFFFFFFFFFFFFFULL) | (ulong64(width - 1) << 60));
  const size_t start = out.size();
  out.insert(out.end(), header, header + 9);
  for (size_t i = 0; i < count; ++i) {
    if (i == base_index) continue;
    byte d[8];
    put_le64(d, diffs[i]);
    // Little-endian order puts the low bytes first, so the first width bytes hold the whole delta.
    out.insert(out.end(), d, d + width);
  }
  // At most 9 + 7 * 8 = 65 bytes, so the cast loses nothing.
  return ushort16(out.size() - start);
}
