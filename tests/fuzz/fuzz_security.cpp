// Fuzzes the security-descriptor readers: the input is scanned as $SDS data
// (as the volume's loader scans it) and every entry found is built into a
// security_descriptor_info, written as text, as the compact line and as
// field dumps of its header, ACLs, ACEs and SIDs; the whole input is also
// taken as one descriptor. Buffers are exactly the entry's or the input's
// size so ASan sees overruns.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "ntfs/security_descriptor.h"

namespace {

void exercise_descriptor(const byte* sd, uint32 length) {
  std::ostringstream out;
  dump_security_descriptor(out, sd, length, "  ");
  write_sd_fields(out, sd, length, true, true);
  write_sd_fields(out, sd, length, false, false);
  const byte_span d(sd, length);
  dump_sd_header(out, d);
  for (uint32 field : {SD_OWNER, SD_GROUP}) {
    const uint32 at = d.u32(field);
    if (at) dump_sid(out, d.from(at));
    if (at) write_sid_line(out, d.from(at), true);
  }
  for (uint32 field : {SD_SACL, SD_DACL}) {
    const uint32 at = d.u32(field);
    if (at == 0) continue;
    const byte_span acl = d.from(at);
    dump_acl_header(out, acl);
    // The ACEs as far as the bytes hold them, each dump given what is left.
    ulong64 ace = ACL_HEADER_SIZE;
    for (uint32 i = 0; i < acl.u16(ACL_COUNT) && acl.has(ace, ACE_MIN_SIZE); ++i) {
      const uint32 size = acl.u16(ace + ACE_SIZE);
      dump_ace(out, acl.from(ace), int32(ace));
      if (size == 0) break;
      ace += size;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  std::unique_ptr<byte[]> all(new byte[size]);
  std::memcpy(all.get(), data, size);
  for_each_sds_entry(byte_span(all.get(), size), [](ulong64, byte_span entry) {
    const uint32 length = entry.u32(SDS_LENGTH);
    std::unique_ptr<byte[]> exact(new byte[length]);
    std::memcpy(exact.get(), entry.data(), length);
    security_descriptor_info info;
    info.build(exact.get(), length);
    exercise_descriptor(exact.get() + SDS_HEADER_SIZE, length - SDS_HEADER_SIZE);
  });
  exercise_descriptor(all.get(), uint32(size));
  return 0;
}
