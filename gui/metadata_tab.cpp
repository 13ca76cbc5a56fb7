/*
 * Shows one MFT record as text in a page of the window's tab book. build() makes the page and
 * leaves it hidden; show_record() writes the full report with the window's view options, while
 * show_record_dump() works from the raw record bytes, and both end in set_text(). The volume is
 * taken from the owner at each call, so without an open volume the text stays as it is.
 */
#include "gui/metadata_tab.h"

#include <sstream>

#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/record_dumps.h"
#include "report/record_text_report.h"
#include "util/number_text.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"
#include "widgets/jx_tabs.h"

using namespace FX;

void metadata_tab::init() {
  m_owner = nullptr;
  m_tab_item = nullptr;
  m_text = nullptr;
  m_frame = nullptr;
}

void metadata_tab::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font) {
  if (!owner || !book || !label_font || !text_font) return;
  m_owner = owner;
  jx_fox::build_text_page(book, "metadata", label_font, text_font, owner, CVormFX::ID_METADATA_TEXT, 0, m_tab_item,
                          m_frame, m_text);
  hide_tab();
}

void metadata_tab::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void metadata_tab::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

void metadata_tab::destroy_widgets() { jx_fox::destroy_text_page(m_tab_item, m_frame, m_text); }

void metadata_tab::show_record(const mft_entry_info& entry, ulong64, const std::wstring& path) {
  if (!m_owner || !m_owner->m_ntfs || entry.m_record.empty()) return;
  mft_entries_ctx ctx(m_owner->m_ntfs, false);
  m_owner->apply_view_options(ctx);
  std::ostringstream out;
  out << "Path: " << wide_to_utf8(path) << "\n\n";
  dump_file_record_text(entry, out, ctx);
  set_text(out.str());
}

void metadata_tab::show_record_dump(const byte_array& record, ulong64 number) {
  if (!m_owner || !m_owner->m_ntfs || record.empty()) return;
  CNtfs& volume = *m_owner->m_ntfs;
  const uint32 size = volume.get_mft_record_size();
  // The sizes are checked before the header is read, so the offset of the first attribute comes
  // from bytes that exist.
  if (record.size() < size || size < 42 || !is_valid_file_record(record.data(), uint32(record.size()))) return;
  const byte_span bytes(record.data(), size);
  const uint32 first = bytes.u16(MFT_REC_FIRST_ATTR);
  // Added in 64 bits so that the sum cannot wrap. It also keeps the reads below, which end at
  // first + 80, inside the record.
  if (ulong64(first) + 96 > size) return;
  std::ostringstream out;
  out << "inode:     " << format_hex(number, true, 6) << "\n";
  // Type 0x10 is $STANDARD_INFORMATION. The security id is the four bytes at 76 to 79, so an
  // attribute of 72 bytes, the older short form, has none and is passed over.
  if (bytes.u32(first) == 0x10 && bytes.u32(first + 4) > 79) {
    // The map must be loaded before the lookup; an id it lacks only leaves the two SID lines out.
    volume.ensure_security_loaded();
    const auto it = volume.m_security_map.find(bytes.u32(first + 76));
    if (it != volume.m_security_map.end())
      out << "owner_sid: " << it->second.m_owner_sid_text << "\ngroup_sid: " << it->second.m_group_sid_text << "\n";
  }
  out << "\n";
  dump_file_record(record.data(), size, out, false, 0);
  set_text(out.str());
}

void metadata_tab::set_text(const std::string& text) {
  if (m_text) m_text->setText(text.c_str(), FXint(text.size()), TRUE);
}

std::string metadata_tab::text() const { return m_text ? std::string(m_text->getText().text()) : std::string(); }
