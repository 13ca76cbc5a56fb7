// Date and time text: the compiled date/time patterns (date_time_format),
// month names, date and time-of-day parsers, the locale for time output and
// elapsed-duration text.
#pragma once

#include <map>
#include <string>

#include "util/jx_types.h"

// Date bits of date_time_format::m_date_flags.
enum date_format_bits : uint8_t {
  DATE_MONTH_NAME = 0x01,    // "mmm"
  DATE_MONTH_NUMBER = 0x02,  // "mm"
  DATE_YEAR_4 = 0x04,        // "yyyy"
  DATE_YEAR_2 = 0x08,        // "yy"
  DATE_COMMA = 0x10,
  DATE_ORDER_DMY = 0x20,
  DATE_ORDER_MDY = 0x40,
  DATE_ORDER_YMD = 0x80,
};

// The compiled date and time patterns. All-zero separator, date and time
// flags is the unset spec: printers then use "yyyy-mm-dd" and "hh:mm:ss.xxx".
struct date_time_format {
  char m_date_separator = 0;  // '/', '-', ' ' or 0
  uint8_t m_date_flags = 0;   // date_format_bits
  uint8_t m_time_flags = 0;   // bit 0: paired field; bits 1-4: fraction digits
  uint16_t m_min_year = 1900;
  uint16_t m_max_year = 2600;
  uint32 m_extra_word = 0;

  // Compiles the patterns (case-sensitive, lower case); false when a
  // non-empty date pattern has no day, month or year or an unknown order.
  bool parse(const std::string& date_pattern, const std::string& time_pattern, bool paired);

  void reset();
  bool is_unset() const { return m_date_separator == 0 && m_date_flags == 0 && m_time_flags == 0; }
  bool paired() const { return (m_time_flags & 1) != 0; }
  uint32 fraction_digits() const { return (m_time_flags >> 1) & 0x0F; }
};

std::string month_abbrev(uint32 month);
int32 month_index(const char* name);
void fill_month_map(std::map<std::string, int32>& map);

bool parse_date_fields(const char* text, std::string& order, char separator, uint32& day, uint32& month, uint32& year);
bool parse_date_mdy(const char* text, uint32& day, uint32& month, uint32& year);

bool parse_time_of_day(const char* text, int32& hour, int32& minute, double& seconds);
bool parse_time_of_day_int(const char* text, int32& hour, int32& minute, int32& seconds);
bool parse_time_of_day_ms(const char* text, int32& milliseconds);

bool locale_name(std::string& name);
bool locale_name_usable(const char* name);

std::string format_elapsed_seconds(uint32 seconds);
std::string latin1_cstr_to_utf8(const char* text);
bool parse_uint_wide(const wchar_t* text, uint32& value);
