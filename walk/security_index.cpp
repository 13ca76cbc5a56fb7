// read_sii_index and print_security_id: the $SII index of $Secure walked to
// security ids, each with the text of the $SDS descriptor it points to.
// (Defined here, in the walking engine's library, because the index
// attributes are listed through the walker.)
#include <sstream>

#include "disk/record_members.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/index_entries.h"
#include "ntfs/ntfs.h"
#include "ntfs/security_descriptor.h"

namespace {

const ulong64 SECURE_ENTRY = 9;
const uint32 SII_ENTRY_SIZE = 40;  // header, key (id) and data (hash, id, offset, length)

struct sii_walk {
  std::map<uint32, sec_index_entry>& ids;
  std::map<ulong64, std::string>& texts;
  byte_span sds;
};

// The text block of the $SDS entry at offset; false when no entry is there.
bool sds_text_at(byte_span sds, ulong64 offset, std::string& text) {
  uint32 length = 0;
  if (offset >= sds.size() || !sds_entry_at(sds, offset, length)) return false;
  const byte_span entry = sds.from(offset).first(length);
  std::ostringstream out;
  dump_security_descriptor(out, entry.data() + SDS_HEADER_SIZE, uint32(entry.size() - SDS_HEADER_SIZE), nullptr);
  text = out.str();
  return true;
}

// The entries of one index node: from first to end, both offsets from the
// start of node (already clipped to the bytes there).
void walk_node(sii_walk& w, byte_span node, ulong64 first, ulong64 end) {
  ulong64 at = first;
  while (at < end) {
    const byte_span e = node.from(at).first(end - at);
    const uint32 length = e.u16(IE_LENGTH);
    if (length == 0 || (e.u16(IE_FLAGS) & IE_FLAG_LAST) || length < SII_ENTRY_SIZE || !e.has(0, length)) break;
    sec_index_entry rec;
    if (sec_index_entry_from_indx(rec, e.data(), length) && w.ids.emplace(rec.m_key_security_id, rec).second) {
      std::string text;
      if (w.texts.find(rec.m_sds_offset) == w.texts.end() && sds_text_at(w.sds, rec.m_sds_offset, text))
        w.texts.emplace(rec.m_sds_offset, text);
    }
    at += length;
  }
}

// An index node header at header_at of bytes: its entries.
void walk_node_at(sii_walk& w, byte_span bytes, uint32 header_at) {
  const byte_span header = bytes.from(header_at);
  if (!header.has(0, 16)) return;
  const ulong64 first = header.u32(NODE_FIRST_ENTRY),
                end = std::min<ulong64>(header.u32(NODE_TOTAL_SIZE), header.size());
  walk_node(w, header, first, end);
}

}  // namespace

bool read_sii_index(CNtfs* volume, std::map<uint32, sec_index_entry>& ids, std::map<ulong64, std::string>& texts,
                    cmd_params& opts) {
  ids.clear();
  texts.clear();
  if (!volume || !volume->is_valid()) return false;
  std::vector<attrib_info> list;
  if (!volume->get_attributes(SECURE_ENTRY, list)) return false;
  byte_array sds;
  if (!read_sds_data(*volume, sds, false)) return false;
  sii_walk w = {ids, texts, byte_span(sds)};
  // Both the root node and the allocation blocks: a deep index keeps entries in each.
  for (const attrib_info& a : list) {
    if (a.m_name != "$SII") continue;
    if (a.m_type == ATTR_INDEX_ROOT) {
      walk_node_at(w, byte_span(a.m_resident_value), ROOT_NODE_HEADER);
    } else if (a.m_type == ATTR_INDEX_ALLOCATION) {
      volume->walk_index_blocks(a.m_runs, &opts, [&](ulong64, byte_span block) {
        if (block.matches(0, "INDX", 4)) walk_node_at(w, block, INDX_NODE_HEADER);
        return true;
      });
    }
  }
  return !ids.empty() && !texts.empty();
}

bool print_security_id(CNtfs* volume, uint32 security_id, std::ostream* out, cmd_params& opts) {
  if (!volume) return false;
  // The texts are kept by the volume they were read from.
  if (!volume->m_security_id_texts_read) {
    std::map<uint32, sec_index_entry> ids;
    std::map<ulong64, std::string> texts;
    if (!read_sii_index(volume, ids, texts, opts)) return false;
    for (const auto& kv : ids) {
      const auto text = texts.find(kv.second.m_sds_offset);
      if (text != texts.end()) volume->m_security_id_texts.emplace(kv.first, text->second);
    }
    volume->m_security_id_texts_read = true;
  }
  const auto text = volume->m_security_id_texts.find(security_id);
  if (text == volume->m_security_id_texts.end()) return false;
  if (out) *out << text->second << "\n";
  return true;
}
