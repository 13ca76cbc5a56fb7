/*
 * Tests, clears, copies, prints and reads GUIDs held as 16 raw bytes. The text functions load the
 * bytes into a guid_struct and leave the dashed layout to guid_to_text_styled, so that layout is
 * kept in one place. Null pointers are answered here, before the bytes are read.
 */
#include "util/guid_text.h"

#include <cstdio>
#include <cstring>

bool guid_is_zero(const byte* guid) {
  // False therefore means either a null pointer or a byte that is not zero.
  if (!guid) return false;
  for (int i = 0; i < 16; ++i)
    if (guid[i]) return false;
  return true;
}

void guid_clear(byte* guid) {
  if (guid) std::memset(guid, 0, 16);
}

void guid_clear_wrap(byte* guid) { guid_clear(guid); }

void guid_clear_wrap2(byte* guid) { guid_clear(guid); }

void guid_copy_or_zero(byte* target, const byte* source) { guid_copy_or_zero_ex(target, source); }

byte* guid_copy_or_zero_ex(byte* target, const byte* source) {
  if (!target) return nullptr;
  if (!source) {
    guid_clear(target);
    return nullptr;
  }
  // memmove allows target and source to overlap.
  std::memmove(target, source, 16);
  return target;
}

void guid_from_bytes(guid_struct& target, const byte_array& bytes) {
  if (bytes.size() >= 16) target = guid_struct::from_bytes(bytes.data());
}

std::string guid_struct_to_text(const guid_struct& guid) {
  std::string out;
  guid_to_text_styled(out, guid, 0);
  return out;
}

bool guid_to_text(std::string& out, const byte* guid) {
  out.clear();
  if (!guid) return false;
  out = guid_struct_to_text(guid_struct::from_bytes(guid));
  return true;
}

std::string guid_format(const byte* guid, int style) {
  std::string out;
  if (guid) guid_to_text_styled(out, guid_struct::from_bytes(guid), style);
  return out;
}

std::string guid_to_string(const byte* guid, bool plain) {
  if (!guid) return std::string();
  if (!plain) return guid_struct_to_text(guid_struct::from_bytes(guid));
  std::string out;
  // Stored order differs from the dashed form in the first three fields: bytes 00 11 22 33 begin
  // 00112233 here and 33221100 there.
  bytes_to_hex_joined(out, guid, 16, "", false);
  return out;
}

bool guid_to_cbuffer(char* buffer, size_t size, const byte* guid) {
  if (!buffer || size <= 36 || !guid) return false;
  std::string text = guid_struct_to_text(guid_struct::from_bytes(guid));
  // The longer form needs 36 + 1 + 4 + 1 = 42 bytes with its terminator.
  if (size < 42) {
    std::snprintf(buffer, size, "%s", text.c_str());
    return true;
  }
  char shown[4];
  for (int i = 0; i < 4; ++i) shown[i] = (guid[i] >= '0' && guid[i] <= 'z') ? char(guid[i]) : '.';
  std::snprintf(buffer, size, "%s %c%c%c%c", text.c_str(), shown[0], shown[1], shown[2], shown[3]);
  return true;
}

bool guid_from_text(const std::string& text, byte_array& out) {
  // The same limit as in guid_struct_from_text, whose result can therefore go unchecked below.
  // Shorter text leaves out as it was.
  if (text.size() <= 21) return false;
  out.clear();
  byte_array_assign_zeros(out, 16);
  if (out.size() != 16) return false;
  guid_struct guid;
  guid_struct_from_text(text, guid);
  guid.to_bytes(out.data());
  return true;
}

std::ostream& print_guid_braced(std::ostream& out, const byte* guid) {
  std::string text;
  // A null guid gives an empty text, so the output is "{  }".
  guid_to_text(text, guid);
  return out << "{ " << text << " }";
}
