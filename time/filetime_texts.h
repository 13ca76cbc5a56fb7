// Date and time texts of FILETIMEs by compiled patterns, for writers that
// format many times a row: digits are written by hand (no printf, no
// record with a local breakdown) and the date of the last day met is kept,
// so that a run of times of one day computes only the time of day. The
// texts are those jx::time::format_with_spec gives for the same value.
#pragma once

#include <string>

#include "util/date_time_text.h"
#include "util/jx_types.h"

// The default patterns compiled: they print the same texts as an unset
// pattern, in far less time, and their fraction can be taken out.
const date_time_format& default_date_time_format();

class filetime_texts {
 public:
  // The date and time texts of ft by spec (an unset spec: "yyyy-mm-dd" and
  // "hh:mm:ss.xxx"); false, both texts empty, for a value jx::time does
  // not take as valid. A spec whose date order is not known gives an empty
  // date, as format_with_spec does.
  bool format(ulong64 ft, const date_time_format& spec, std::string& date, std::string& time_text);

 private:
  long64 m_day = -1;  // days since 1601 of m_date; -1: none
  date_time_format m_spec;
  std::string m_date;
};

// Appends n decimal digits of v (zero-filled, the high digits cut).
void append_digits(std::string& out, ulong64 v, int n);
