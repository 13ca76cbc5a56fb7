// The default CSV: one row per distinct time of an MFT entry and per name
// the entry is known under, with a MACB column telling which attribute
// carries the time in which role ("si:[m..b]; fn:[..c.]").
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>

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

struct time_row {
  time_origins m_origins;
  std::set<std::string> m_names;    // long names, UTF-8
  std::set<std::string> m_names83;  // 8.3 names
  std::string m_path;
  std::string m_suffix;  // written after a long name with ":" between

  time_row() = default;
  void reset() { *this = time_row(); }
};

// One row per distinct FILETIME, ascending.
typedef std::map<ulong64, time_row> time_row_map;

// Adds one attribute's four times (zero times add nothing) under the
// origin code, with the name (may be null) as a long or 8.3 name.
void add_record_time_rows(time_row_map& map, int origin, ulong64 modified, ulong64 accessed, ulong64 changed,
                          ulong64 created, const std::wstring* name, bool dos_name);

// "si:[....]; fn:[....]; fn8.3[....]" of the parts present and wanted.
void write_time_origins(const time_origins& origins, std::ostream& out, bool newline, bool with_fn83, bool with_fn);

// The rows of one map; the header first when header_pending is set.
// Returns 1.
int write_csv_default(bool& header_pending, std::ostream& out, time_row_map& map, result_writer& writer);
