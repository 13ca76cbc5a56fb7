// The "metadata" tab: the text report of the shown MFT record.
#pragma once

#include <fx.h>

#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

class CVormFX;
class mft_entry_info;

struct metadata_tab {
  CVormFX* m_owner;
  FX::FXTabItem* m_tab_item;
  FX::FXText* m_text;
  FX::FXVerticalFrame* m_frame;

  metadata_tab() { init(); }
  ~metadata_tab() { destroy_widgets(); }
  metadata_tab(const metadata_tab&) = delete;
  metadata_tab& operator=(const metadata_tab&) = delete;

  void init();
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font);
  void show_tab();
  void hide_tab();
  void destroy_widgets();
  // "Path: " and the path, an empty line, then the record's text report.
  void show_record(const mft_entry_info& entry, ulong64 number, const std::wstring& path);
  // The shorter form: the entry number, the owner and group SIDs of its
  // security id
  // and the attribute dump of the record (record-size bytes, fixed up).
  // Nothing changes for a short or unsound record.
  void show_record_dump(const byte_array& record, ulong64 number);
  // Replaces the whole text.
  void set_text(const std::string& text);
  std::string text() const;
};
