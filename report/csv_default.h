// The default CSV: one row per distinct time of an MFT entry and per name
// the entry is known under, with a MACB column telling which attribute
// carries the time in which role ("si:[m..b]; fn:[..c.]").
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report/result_writer.h"
#include "util/jx_types.h"

// Origin codes of add_record_time_rows.
enum time_origin_code : int { ORIGIN_SI = 1, ORIGIN_FN = 2, ORIGIN_FN83 = 3 };

// The roles one time has in each attribute: "...." with m, a, c or b at
// positions 0 to 3.
struct time_origins {
  std::string m_si;
  std::string m_fn;
  std::string m_fn83;
  bool m_has_si = false;
  bool m_has_fn = false;
  bool m_has_fn83 = false;

  time_origins() { reset(); }
  void reset();
  void mark_si_m() { mark(m_si, m_has_si, 0, 'm'); }
  void mark_si_a() { mark(m_si, m_has_si, 1, 'a'); }
  void mark_si_c() { mark(m_si, m_has_si, 2, 'c'); }
  void mark_si_b() { mark(m_si, m_has_si, 3, 'b'); }
  void mark_fn_m() { mark(m_fn, m_has_fn, 0, 'm'); }
  void mark_fn_a() { mark(m_fn, m_has_fn, 1, 'a'); }
  void mark_fn_c() { mark(m_fn, m_has_fn, 2, 'c'); }
  void mark_fn_b() { mark(m_fn, m_has_fn, 3, 'b'); }
  void mark_fn83_m() { mark(m_fn83, m_has_fn83, 0, 'm'); }
  void mark_fn83_a() { mark(m_fn83, m_has_fn83, 1, 'a'); }
  void mark_fn83_c() { mark(m_fn83, m_has_fn83, 2, 'c'); }
  void mark_fn83_b() { mark(m_fn83, m_has_fn83, 3, 'b'); }
  // By origin code; any code other than 1, 2 or 3 changes nothing.
  void mark_m(int origin);
  void mark_a(int origin);
  void mark_c(int origin);
  void mark_b(int origin);

 private:
  static void mark(std::string& text, bool& has, int pos, char letter) {
    text[size_t(pos)] = letter;
    has = true;
  }
};

// The roles a name's own $FILE_NAME gives one time: m, a, c and b of a
// long name (origin 2) in bits 0 to 3, of an 8.3 name (origin 3) in bits 4
// to 7.
typedef uint8_t name_roles;

// The names of one row: sorted (std::string order), each once, each with
// the roles its own $FILE_NAME attributes give the row's time. The texts
// are kept when the list is cleared, so that a list reused for every entry
// of a walk allocates only while it grows.
class time_row_names {
 public:
  void clear() { m_count = 0; }
  // Adds name (no roles) unless it is empty or held already; returns the
  // name's roles, or null for an empty name.
  name_roles* insert(const std::string& name);
  bool empty() const { return m_count == 0; }
  size_t size() const { return m_count; }
  const std::string* begin() const { return m_names.data(); }
  const std::string* end() const { return m_names.data() + m_count; }
  // The roles of the i-th name.
  name_roles roles(size_t i) const { return m_roles[i]; }

 private:
  std::vector<std::string> m_names;  // the first m_count are in use
  std::vector<name_roles> m_roles;   // beside them
  size_t m_count = 0;
};

struct time_row {
  // The roles of the time in each attribute, of all names together; a
  // written line shows the $STANDARD_INFORMATION part of it and its own
  // name's roles.
  time_origins m_origins;
  time_row_names m_names;    // long names, UTF-8
  time_row_names m_names83;  // 8.3 names
  std::string m_path;
  std::string m_suffix;  // written after a long name with ":" between

  void reset();
};

// One row per distinct FILETIME, ascending. Cleared rows keep their room
// for the next entry.
class time_row_map {
 public:
  typedef std::pair<ulong64, time_row> value_type;

  void clear() { m_count = 0; }
  bool empty() const { return m_count == 0; }
  size_t size() const { return m_count; }
  value_type* begin() { return m_rows.data(); }
  value_type* end() { return m_rows.data() + m_count; }
  const value_type* begin() const { return m_rows.data(); }
  const value_type* end() const { return m_rows.data() + m_count; }
  // The row of time t; a new one (reset) is put in its place.
  time_row& row_of(ulong64 t);

 private:
  std::vector<value_type> m_rows;  // the first m_count are in use, ascending
  size_t m_count = 0;
};

// Adds one attribute's four times (zero times add nothing) under the
// origin code, with the name (may be null) as a long or 8.3 name; a
// $FILE_NAME origin also marks its roles on the name.
void add_record_time_rows(time_row_map& map, int origin, ulong64 modified, ulong64 accessed, ulong64 changed,
                          ulong64 created, const std::wstring* name, bool dos_name);
// The same with the name in UTF-8 (empty: no name).
void add_record_time_rows(time_row_map& map, int origin, ulong64 modified, ulong64 accessed, ulong64 changed,
                          ulong64 created, const std::string& name, bool dos_name);

// "si:[....]; fn:[....]; fn8.3[....]" of the parts present and wanted.
void write_time_origins(const time_origins& origins, std::ostream& out, bool newline, bool with_fn83, bool with_fn);

// The "ext" cell of a name (UTF-8): its extension (name_extension_at),
// ASCII letters lowered; "none" when it has none.
const std::string& name_extension_text(std::string& ext, const std::string& name);

// The rows of one map, a line per name of each time whose MACB shows the
// $STANDARD_INFORMATION roles and that name's own (and, with
// m_extension_of_each_name, that name's extension); the header first when
// header_pending is set. Returns 1.
int write_csv_default(bool& header_pending, std::ostream& out, time_row_map& map, result_writer& writer);
