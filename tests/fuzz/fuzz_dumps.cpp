// Fuzzes the text dumps. The input is taken as an MFT record (dumped with
// and without fix-ups, its SI times, and each attribute the record's chain
// reaches as a raw attribute report), as a 4096-byte INDX block (cut or
// zero-padded) dumped and written as rows under each index name, and as an
// index root value, an index entry and a few attribute values. Every copy is
// of exactly the bytes handed on, and the text goes to a null stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ntfs/index_printers.h"
#include "ntfs/mft_record.h"
#include "ntfs/record_dumps.h"
#include "util/byte_span.h"
#include "util/null_streams.h"

namespace {

struct heap_bytes {
  std::unique_ptr<byte[]> p;
  uint32 n;
  heap_bytes(const uint8_t* data, size_t size) : p(new byte[size ? size : 1]), n(uint32(size)) {
    if (size) std::memcpy(p.get(), data, size);
  }
  byte_span span() const { return byte_span(p.get(), n); }
};

const char* const INDEX_NAMES[] = {"$I30", "$SII", "$SDH", "$O", "$R", "$Q"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x2000) return 0;
  null_out_stream out;

  // As a record.
  for (bool fixups : {false, true}) {
    heap_bytes rec(data, size);
    dump_file_record(rec.p.get(), rec.n, out, fixups, 0);
  }
  heap_bytes rec(data, size);
  dump_si_times(rec.p.get(), rec.n, out);
  const byte_span r = rec.span();
  uint32 walked = 0;
  for (ulong64 off = r.u16(MFT_REC_FIRST_ATTR); r.has(off, 8) && walked < 256; ++walked) {
    const uint32 length = r.u32(off + ATTR_H_LENGTH);
    if (r.u32(off) == ATTR_END || length == 0) break;
    const byte_span a = r.from(off).first(length);
    heap_bytes attribute(a.data(), a.size());
    write_raw_attribute_report(out, attribute.span());
    off += length;
  }

  // As an INDX block under each index name.
  std::vector<uint8_t> block(data, data + (size < 4096 ? size : 4096));
  block.resize(4096, 0);
  for (const char* name : INDEX_NAMES) {
    for (uint32 sector : {0u, 512u, 4096u}) {
      heap_bytes b(block.data(), block.size());
      dump_indx_record(name, b.p.get(), b.n, sector, out, 0);
      heap_bytes c(block.data(), block.size());
      write_indx_block_rows(name, c.p.get(), c.n, sector, out, true);
    }
  }

  // As a root value, an entry and small values.
  heap_bytes value(data, size);
  print_index_root(out, value.span());
  print_index_root_entries(out, value.p.get(), value.n, false);
  print_index_root_entries(out, value.p.get(), value.n, true);
  for (const char* name : INDEX_NAMES) {
    print_index_entry_fields(name, out, value.span());
    write_index_entry_row(name, out, value.span(), true);
    write_i30_row(name, out, value.span(), true);
  }
  print_indx_header(out, value.span(), 0);
  print_fn_times_and_name(out, value.span());
  print_si_mace_times(out, value.span());
  print_object_id(out, value.p.get(), value.n);
  print_volume_version(out, value.span());
  print_record_header_tail(out, value.span());
  print_reparse_print_name(out, value.span());
  dump_sector_hex(value.span(), out);
  dump_boot_sector(out, value.p.get(), value.n, 0);
  return 0;
}
