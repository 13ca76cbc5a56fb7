// nesk_probe subcommands of the attribute data reads:
//   cat IMG N [TYPE-ID] [units]   the stream's bytes on standard output, read
//                                 through CNtfs::read_data_at_offset one
//                                 compression unit (16 clusters) at a time;
//                                 with "units", one line per unit instead
//                                 (its kind and the read's flags)
//   cat-md5 IMG N-TYPE-ID...      the same reads for many streams of one
//                                 volume: one line "N-TYPE-ID md5" each
//                                 ("N-TYPE-ID err" when it cannot be read)
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/data_read.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/lznt1.h"
#include "ntfs/ntfs.h"
#include "probe.h"
#include "util/byte_array.h"
#include "util/digests.h"
#include "util/hex_text.h"

namespace {

// The attribute asked for: its header (first extent) and the record it is in.
struct found_attribute {
  byte_array record;
  attribute_view view;
};

bool find_in_record(const byte_array& rec, uint32 type, bool any_id, uint32 id, found_attribute& out) {
  for (attribute_iter it(rec.data(), uint32(rec.size())); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    if (a.m_type != type || (a.m_non_resident && a.m_lowest_vcn != 0)) continue;
    if (any_id ? a.named() : a.m_instance != id) continue;
    out.record = rec;
    // The view points into rec: take it again over the kept copy.
    attribute_iter again(out.record.data(), uint32(out.record.size()), out.record.data() + it.offset());
    if (!again.valid()) return false;
    out.view = again.view();
    return true;
  }
  return false;
}

// In the base record, else among the attributes its list places in
// extension records (by the id that reaches each there).
bool find_attribute_anywhere(CNtfs& v, const byte_array& base, ulong64 entry, uint32 type, bool any_id, uint32 id,
                             found_attribute& out) {
  if (find_in_record(base, type, any_id, id, out)) return true;
  extension_attributes extensions;
  gather_extension_attributes(byte_span(base), entry, volume_extension_reader(v, entry), extensions);
  for (const extension_attribute& x : extensions.m_attributes) {
    const attribute_view& a = x.m_view;
    if (x.m_piece || a.m_type != type || (any_id ? a.named() : x.m_id != id)) continue;
    out.record.assign(x.m_record_bytes.data(), x.m_record_bytes.data() + x.m_record_bytes.size());
    attribute_iter again(out.record.data(), uint32(out.record.size()), out.record.data() + x.m_offset);
    if (!again.valid()) return false;
    out.view = again.view();
    return true;
  }
  return false;
}

// The runs of the attribute over every extent (from the record's parse for
// $DATA, from the header alone otherwise).
bool attribute_runs(CNtfs& v, const byte_array& base, ulong64 entry, const found_attribute& at, data_run_list& runs) {
  const attribute_view& a = at.view;
  if (a.m_type == ATTR_DATA) {
    INODE_STATS stats;
    if (!v.parse_file_record(base.data(), stats, entry, false, uint32(base.size()))) return false;
    if (!a.named()) {
      runs = stats.m_data_runs;
    } else {
      for (const named_data_stream& s : stats.m_named_streams)
        if (s.m_name == a.name()) runs = s.m_runs;
    }
    return !runs.empty();
  }
  const byte_span pairs = a.pairs_span();
  if (!decode_runs(pairs.data(), uint32(pairs.size()), runs, a.m_type, true)) return false;
  ulong64 vcn = 0;
  for (data_run& r : runs) {
    r.vcn = vcn;
    vcn += r.cluster_count;
  }
  return true;
}

const char* kind_name(compression_unit_kind k) {
  switch (k) {
    case compression_unit_kind::zeros:
      return "zeros";
    case compression_unit_kind::stored:
      return "stored";
    default:
      return "compressed";
  }
}

// Where cat_stream puts the stream's bytes (or its unit lines).
using byte_sink = std::function<void(const byte*, size_t)>;

// Reads the attribute (type, id or the unnamed one) of the entry one unit at a
// time into sink; with units, one line per unit instead. False (with an
// "err: " line on standard error) when it cannot be read.
bool cat_stream(CNtfs& v, ulong64 entry, uint32 type, bool any_id, uint32 id, bool units, const byte_sink& sink) {
  byte_array base;
  ulong64 pos = 0;
  found_attribute at;
  if (!v.read_file_record(entry, base, pos) || !find_attribute_anywhere(v, base, entry, type, any_id, id, at)) {
    std::fprintf(stderr, "err: record %llu has no such attribute\n", (unsigned long long)entry);
    return false;
  }
  const attribute_view& a = at.view;
  if (!a.m_non_resident) {
    const byte_span value = a.value_span();
    if (!units) sink(value.data(), value.size());
    return true;
  }
  data_run_list runs;
  std::vector<cluster_run> table;
  if (!attribute_runs(v, base, entry, at, runs) || !run_list_to_cluster_table(runs, table)) {
    std::fprintf(stderr, "err: record %llu: the runs do not decode\n", (unsigned long long)entry);
    return false;
  }
  const uint32 cs = uint32(v.m_cluster_size);
  const bool compressed = (a.m_flags & 0x1) != 0 && a.m_unit_exponent != 0;
  if (compressed && a.m_unit_exponent > 8) {
    std::fprintf(stderr, "err: compression unit exponent %u\n", a.m_unit_exponent);
    return false;
  }
  const uint32 unit_clusters = compressed ? 1u << a.m_unit_exponent : 16;
  const uint32 unit = unit_clusters * cs;
  const ulong64 data_size = a.m_data_size;
  std::vector<byte> buf(unit);
  byte_array decoded;
  for (ulong64 offset = 0, index = 0; offset < data_size; offset += unit, ++index) {
    const uint32 want = uint32(std::min<ulong64>(unit, data_size - offset));
    compression_unit_kind kind = compression_unit_kind::stored;
    if (compressed && !compression_unit_kind_of(table, offset / cs, unit_clusters, cs, data_size - offset, kind)) {
      std::fprintf(stderr, "err: unit %llu: clusters are not mapped\n", (unsigned long long)index);
      return false;
    }
    uint32 length = kind == compression_unit_kind::compressed ? unit : want;
    ulong64 flags = 0;
    if (kind != compression_unit_kind::zeros) {
      if (!v.read_data_at_offset(table, offset, buf.data(), length, flags) ||
          (kind == compression_unit_kind::stored && length != want)) {
        std::fprintf(stderr, "err: unit %llu at offset %llu cannot be read\n", (unsigned long long)index,
                     (unsigned long long)offset);
        return false;
      }
    } else {
      std::fill(buf.begin(), buf.end(), 0);
    }
    if (units) {
      std::printf("unit: %llu kind=%s flags=0x%llx\n", (unsigned long long)index, kind_name(kind),
                  (unsigned long long)flags);
      continue;
    }
    byte* out = buf.data();
    if (kind == compression_unit_kind::compressed) {
      decoded.clear();
      uint32 written = 0;
      // Stored units never reach the decoder (a short last unit holds
      // sparse clusters too): what it gets is compressed.
      const ulong64 unit_flags = flags | LZNT1_READ_SPARSE | LZNT1_SINK_BYTE_ARRAY;
      if (!lznt1_decode_unit(&decoded, written, buf.data(), length, want, unit_flags)) {
        std::fprintf(stderr, "err: unit %llu does not decode\n", (unsigned long long)index);
        return false;
      }
      decoded.resize(want, 0);  // what the chunks do not produce is zeros
      out = decoded.data();
    }
    zero_past_initialized(out, want, offset, a.m_initialized_size);
    sink(out, want);
  }
  return true;
}

// "TYPE" or "TYPE-ID" into type and id (any_id when no id is given).
bool parse_type_id(const std::string& text, unsigned long long& type, unsigned long long& id, bool& any_id) {
  const size_t dash = text.find('-');
  if (!parse_number(text.substr(0, dash), type)) return false;
  any_id = dash == std::string::npos;
  return any_id || parse_number(text.substr(dash + 1), id);
}

std::unique_ptr<CNtfs> open_volume(const std::string& path) {
  CNtfs* raw = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(path), 0, raw)) {
    std::fprintf(stderr, "err: no valid NTFS volume in %s\n", path.c_str());
    return nullptr;
  }
  return std::unique_ptr<CNtfs>(raw);
}

int cmd_cat(const std::vector<std::string>& args) {
  unsigned long long entry = 0, type = ATTR_DATA, id = 0;
  bool any_id = true, units = false;
  if (args.size() < 2 || args.size() > 4 || !parse_number(args[1], entry)) return 2;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "units") {
      units = true;
      continue;
    }
    if (!parse_type_id(args[i], type, id, any_id)) return 2;
  }
  std::unique_ptr<CNtfs> v = open_volume(args[0]);
  if (!v) return 1;
  const bool ok = cat_stream(*v, entry, uint32(type), any_id, uint32(id), units,
                             [](const byte* p, size_t n) { std::fwrite(p, 1, n, stdout); });
  return ok ? 0 : 1;
}

int cmd_cat_md5(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  std::unique_ptr<CNtfs> v = open_volume(args[0]);
  if (!v) return 1;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& address = args[i];
    const size_t dash = address.find('-');
    unsigned long long entry = 0, type = ATTR_DATA, id = 0;
    bool any_id = true;
    if (dash == std::string::npos || !parse_number(address.substr(0, dash), entry) ||
        !parse_type_id(address.substr(dash + 1), type, id, any_id))
      return 2;
    md5_ctx ctx;
    md5_init(&ctx);
    const bool ok = cat_stream(*v, entry, uint32(type), any_id, uint32(id), false,
                               [&](const byte* p, size_t n) { md5_update(&ctx, p, uint32(n)); });
    byte digest[16];
    md5_final(digest, &ctx);
    std::string hex;
    bytes_to_hex(hex, digest, sizeof digest, false);
    std::printf("%s %s\n", address.c_str(), ok ? hex.c_str() : "err");
  }
  return 0;
}

probe_registration reg_cat({"cat", "IMG N [TYPE-ID] [units]", cmd_cat});
probe_registration reg_cat_md5({"cat-md5", "IMG N-TYPE-ID...", cmd_cat_md5});

}  // namespace
