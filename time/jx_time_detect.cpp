// Raw values of unknown encoding, and buffer scans for times.
#include "time/jx_time_detect.h"

#include "util/le_bytes.h"

namespace {

// Finds times in raw data whose encoding is unknown. detect_encoding tries the encodings of a mask
// on one value, while the two scans step through a buffer byte by byte, so their windows overlap.
// In both cases a jx::time is built for each candidate and its m_valid decides. The field-spec
// functions let jx::time do the decoding and reduce the result to a FILETIME, with 0 for failure.
template <class Value>
bool detect_encoding(jx::time& out, jx::type_time& type, int max_year, int min_year, Value value, jx::type_time mask) {
  out.reset();
  if (mask == jx::tt_none) return false;
  for (int i = 0; i < 32; ++i) {
    const uint32 bit = 1u << i;
    if (!(uint32(mask) & bit)) continue;
    // Written before the check, so it changes even when the search fails; with tt_none it is left
    // untouched.
    type = jx::type_time(bit);
    const jx::time t(value, type);
    if (t.m_valid && t.year() >= min_year && t.year() <= max_year) {
      out = t;
      return true;
    }
  }
  return false;
}

// Bytes before the copied ones are not written, so a caller that reads the whole buffer as a
// number must zero it first. A count of 3 in an 8-byte buffer fills indexes 5 to 7.
uint32 read_be_tail(byte* buffer, uint32 size, const byte_array& bytes, uint32 offset, uint32 count) {
  if (bytes.empty() || offset >= bytes.size()) return 0;
  if (count < 1 || count > 4) count = 1;
  uint32 copied = 0;
  for (uint32 i = 0; i < count && offset + i < bytes.size(); ++i, ++copied)
    buffer[size - count + i] = bytes[offset + i];
  return copied;
}

}  // namespace

bool detect_time_encoding(jx::time& out, jx::type_time& type, int max_year, int min_year, ulong64 value,
                          jx::type_time mask) {
  return detect_encoding(out, type, max_year, min_year, value, mask);
}

bool detect_time_encoding_double(jx::time& out, jx::type_time& type, int max_year, int min_year, double value,
                                 jx::type_time mask) {
  return detect_encoding(out, type, max_year, min_year, value, mask);
}

bool scan_unix32_times(const byte* data, uint32 length, std::vector<jx::time>& times, std::vector<uint32>& offsets) {
  times.clear();
  offsets.clear();
  if (!data || length < 8) return false;
  for (uint32 o = 0; o + 4 < length; ++o) {
    const jx::time t(le32_at(data + o));
    if (t.m_valid) {
      times.push_back(t);
      offsets.push_back(o);
    }
  }
  return true;
}

bool scan_unix64_filetimes(const byte* data, uint32 length, std::vector<jx::time>& times,
                           std::vector<uint32>& offsets) {
  times.clear();
  offsets.clear();
  if (!data || length < 8) return false;
  for (uint32 o = 0; o + 8 < length; ++o) {
    const ulong64 v = le64_at(data + o);
    // Both readings are tested independently, so one offset can appear twice, the Unix reading
    // first. Times and offsets stay parallel by index.
    const jx::time as_unix(long64(v), jx::tt_unix);
    if (as_unix.m_valid) {
      times.push_back(as_unix);
      offsets.push_back(o);
    }
    const jx::time as_filetime(long64(v), jx::tt_filetime);
    if (as_filetime.m_valid) {
      times.push_back(as_filetime);
      offsets.push_back(o);
    }
  }
  return true;
}

ulong64 filetime_from_field_spec(ulong64 value, byte enable, uint32 spec_flags, bool flag) {
  jx::time t;
  return t.set_from_field_spec(value, enable, spec_flags, flag) && t.m_valid ? t.m_filetime : 0;
}

ulong64 filetime_from_field_spec(ulong64 value, const output_field_spec& spec, bool flag) {
  const jx::time t(value, spec, flag);
  return t.m_valid ? t.m_filetime : 0;
}

uint32 read_be_tail64(byte* buffer8, const byte_array& bytes, uint32 offset, uint32 count) {
  return read_be_tail(buffer8, 8, bytes, offset, count);
}

uint32 read_be_tail32(byte* buffer4, const byte_array& bytes, uint32 offset, uint32 count) {
  return read_be_tail(buffer4, 4, bytes, offset, count);
}
