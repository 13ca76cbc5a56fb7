// Byte form of one record, little-endian:
//   type (2) | flags (4) | payload
// Payloads: named records (flag 0x80): number (8), name length (4), name.
// Otherwise by type: 0 none; 1 one byte; 2 two bytes; 3 4 15 16 25 26 four
// bytes; 8 12 13 17 18 21 22 23 24 eight bytes, or for list records (flags
// exactly 0x4000) a 32-bit count and 8 bytes per value; 27 sixteen bytes of
// m_bytes (zero-padded); 28 29 length (4) + bytes; 11 30 31 length (4) + text.
// Packing and reading agree on every type, so a record always reads back as
// it was packed.
#include "util/jx_variant_lite.h"

#include <cstring>

#include "util/byte_integers.h"

namespace {

// How the payload of a type is laid out. pack_bytes and unpack_bytes both branch on it, so a type
// added to kind_of works in both, while a new kind needs a branch in each.
enum payload_kind { P_NONE, P_1, P_2, P_4, P_8, P_16, P_BYTES, P_TEXT, P_INVALID };

payload_kind kind_of(uint16_t type) {
  switch (type) {
    case 0:
      return P_NONE;
    case 1:
      return P_1;
    case 2:
      return P_2;
    case 3:
    case 4:
    case 15:
    case 16:
    case 25:
    case 26:
      return P_4;
    case 8:
    case 12:
    case 13:
    case 17:
    case 18:
    case 21:
    case 22:
    case 23:
    case 24:
      return P_8;
    case 27:
      return P_16;
    case 28:
    case 29:
      return P_BYTES;
    case 11:
    case 30:
    case 31:
      return P_TEXT;
    default:
      return P_INVALID;
  }
}

// Writes the low width bytes of v, lowest first, and drops the higher ones: 0x1234 at width 2 goes
// out as 34 12.
void put_le(byte_array& out, ulong64 v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<byte>(v >> (8 * i)));
}

// The length comes first so that a reader can check it before touching the bytes; an empty run is
// just four zero bytes.
void put_run(byte_array& out, const void* data, size_t n) {
  put_le(out, n, 4);
  const byte* p = static_cast<const byte*>(data);
  out.insert(out.end(), p, p + n);
}

}  // namespace

// m_type stays 0, yet the record still carries a payload, because NAMED_FLAG is tested before the
// type.
jx_variant_lite::jx_variant_lite(const std::string& name, ulong64 number) {
  m_text = name;
  m_flags = NAMED_FLAG;
  m_number = number;
}

// The type travels in the header but does not choose the payload, so even one that kind_of rejects
// can be packed here.
jx_variant_lite::jx_variant_lite(const std::string& name, ulong64 number, uint16_t type, uint32 flags) {
  m_text = name;
  m_flags = flags | NAMED_FLAG;
  m_number = number;
  m_type = type;
}

jx_variant_lite::jx_variant_lite(ulong64 value, uint16_t type) {
  m_value = value;
  m_type = type;
}

jx_variant_lite::jx_variant_lite(const std::string& text) {
  m_text = text;
  m_type = 11;
}

// A null pointer gives the same record as an empty text.
jx_variant_lite::jx_variant_lite(const char* text) {
  if (text) m_text = text;
  m_type = 11;
}

jx_variant_lite::jx_variant_lite(byte value) {
  m_value = value;
  m_type = 1;
}

jx_variant_lite::jx_variant_lite(uint16_t value) {
  m_value = value;
  m_type = 2;
}

jx_variant_lite::jx_variant_lite(uint32 value) {
  m_value = value;
  m_type = 4;
}

// Null data or zero length leaves m_bytes empty. The bytes reach the byte form only for types 27,
// 28 and 29; other types do not read m_bytes.
jx_variant_lite::jx_variant_lite(const void* data, uint32 length, uint16_t type) {
  if (data && length) m_bytes.assign(static_cast<const byte*>(data), static_cast<const byte*>(data) + length);
  m_type = type;
}

// m_max_width, m_word_1 and m_word_2 are not written, so they do not survive a round trip. The
// text "ab" becomes 0B 00, four zero flag bytes, 02 00 00 00, 61 62: 12 bytes.
void jx_variant_lite::pack_bytes(byte_array& out) const {
  payload_kind kind = kind_of(m_type);
  // Decided before anything is written: a header without a payload would put a reader out of step
  // for the records after it.
  if (kind == P_INVALID && !(m_flags & NAMED_FLAG)) return;
  put_le(out, m_type, 2);
  put_le(out, m_flags, 4);
  if (m_flags & NAMED_FLAG) {
    put_le(out, m_number, 8);
    put_run(out, m_text.data(), m_text.size());
    return;
  }
  switch (kind) {
    case P_NONE:
      break;
    case P_1:
      put_le(out, m_value, 1);
      break;
    case P_2:
      put_le(out, m_value, 2);
      break;
    case P_4:
      put_le(out, m_value, 4);
      break;
    case P_8:
      // An exact comparison, not a bit test: 0x4000 together with another flag means the single
      // m_value. unpack_bytes has to make the same test.
      if (m_flags == LIST_FLAGS) {
        put_le(out, m_values.size(), 4);
        for (ulong64 v : m_values) put_le(out, v, 8);
      } else {
        put_le(out, m_value, 8);
      }
      break;
    case P_16:
      // This kind has no length field, so exactly 16 bytes must go out; bytes of m_bytes beyond 16
      // are left out.
      for (size_t i = 0; i < 16; ++i) out.push_back(i < m_bytes.size() ? m_bytes[i] : 0);
      break;
    case P_BYTES:
      put_run(out, m_bytes.data(), m_bytes.size());
      break;
    case P_TEXT:
      put_run(out, m_text.data(), m_text.size());
      break;
    case P_INVALID:
      break;
  }
}

// Each length is checked against the bytes left before anything is read from it, and m_type and
// m_flags are set only at the end, so a failed read leaves the record in its cleared state.
int jx_variant_lite::unpack_bytes(const byte_array& in, uint32 offset) {
  clear();
  const size_t header = 6;
  // The offset is compared first because the unsigned subtraction would wrap for an offset beyond
  // the end.
  if (offset > in.size() || in.size() - offset < header) return 0;
  const byte* p = in.data() + offset;
  const size_t avail = in.size() - offset - header;
  const byte* r = p + header;
  uint16_t type = static_cast<uint16_t>(bytes_to_u64_le(p, 2));
  uint32 flags = static_cast<uint32>(bytes_to_u64_le(p + 2, 4));

  // A length-prefixed run: 4-byte length, then that many bytes, all inside r.
  auto run_at = [&](size_t at, size_t& n) -> bool {
    // Makes sure the length field itself is there, which also keeps the subtraction below from
    // wrapping.
    if (avail < at + 4) return false;
    n = static_cast<size_t>(bytes_to_u64_le(r + at, 4));
    return n <= avail - at - 4;
  };

  size_t size = header;
  if (flags & NAMED_FLAG) {
    size_t n = 0;
    // The number takes bytes 0 to 7, the name length 8 to 11 and the name starts at 12. A name of
    // 2 bytes gives a size of 6 + 12 + 2 = 20.
    if (avail < 8 || !run_at(8, n)) return 0;
    m_number = bytes_to_u64_le(r, 8);
    m_text.assign(reinterpret_cast<const char*>(r + 12), n);
    size += 12 + n;
  } else {
    size_t n = 0;
    switch (kind_of(type)) {
      case P_NONE:
        break;
      case P_1:
      case P_2:
      case P_4: {
        int width = kind_of(type) == P_1 ? 1 : kind_of(type) == P_2 ? 2 : 4;
        if (avail < static_cast<size_t>(width)) return 0;
        m_value = bytes_to_u64_le(r, width);
        size += width;
        break;
      }
      case P_8:
        if (flags == LIST_FLAGS) {
          if (avail < 4) return 0;
          n = static_cast<size_t>(bytes_to_u64_le(r, 4));
          // Dividing the room avoids overflow in 8 * n and stops a false count from reserving huge
          // memory. With 20 bytes available at most (20 - 4) / 8 = 2 values are accepted.
          if (n > (avail - 4) / 8) return 0;
          m_values.reserve(n);
          for (size_t i = 0; i < n; ++i) m_values.push_back(bytes_to_u64_le(r + 4 + 8 * i, 8));
          size += 4 + 8 * n;
        } else {
          if (avail < 8) return 0;
          m_value = bytes_to_u64_le(r, 8);
          size += 8;
        }
        break;
      case P_16:
        if (avail < 16) return 0;
        m_bytes.assign(r, r + 16);
        size += 16;
        break;
      case P_BYTES:
        if (!run_at(0, n)) return 0;
        m_bytes.assign(r + 4, r + 4 + n);
        size += 4 + n;
        break;
      case P_TEXT:
        if (!run_at(0, n)) return 0;
        m_text.assign(reinterpret_cast<const char*>(r + 4), n);
        size += 4 + n;
        break;
      case P_INVALID:
        clear();
        return 0;
    }
  }
  m_type = type;
  m_flags = flags;
  return static_cast<int>(size);
}

// With append the result also counts bytes that were in out before. Without it, a list holding
// only types that cannot be packed gives false.
bool pack_variant_list(byte_array& out, const std::vector<jx_variant_lite>& list, bool append) {
  if (!append) out.clear();
  for (const jx_variant_lite& v : list) v.pack_bytes(out);
  return !out.empty();
}

bool unpack_variant_list(std::vector<jx_variant_lite>& list, const byte_array& in, bool append) {
  if (!append) list.clear();
  if (in.empty()) return false;
  size_t offset = 0;
  // The upper bound keeps the cast to uint32 below from losing bits.
  while (offset < in.size() && offset <= 0xFFFFFFFFu) {
    jx_variant_lite scratch;
    int size = scratch.unpack_bytes(in, static_cast<uint32>(offset));
    // A bad or cut-off record ends the walk, since its length is unknown, but the records before
    // it stay in the list. A good one is at least 6 bytes, so the offset moves on each turn.
    if (size <= 0) break;
    list.push_back(scratch);
    offset += static_cast<size_t>(size);
  }
  return !list.empty();
}
