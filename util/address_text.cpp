#include "util/address_text.h"

#include <cstdio>

bool address_bytes_to_text(const byte* bytes, int len, std::string& out) {
  out.clear();
  if (!bytes) return false;
  char buf[32];
  const byte* b = bytes;
  switch (len) {
    case 4:
      std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
      break;
    case 6:
      std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
      break;
    case 8:
      std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5],
                    b[6], b[7]);
      break;
    default:
      return false;
  }
  out = buf;
  return true;
}

bool ipv4_to_text(uint32 value, std::string& out) {
  byte b[4] = {byte(value >> 24), byte(value >> 16), byte(value >> 8), byte(value)};
  return address_bytes_to_text(b, 4, out);
}
