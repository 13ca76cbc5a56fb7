// The attribute data viewers: nine tabs, each showing one attribute stream
// in hex, ASCII, wide ASCII or UTF-16 beside a 64-bit scroll bar, with the
// stream's sizes, goto, search and export.
#pragma once

#include <fx.h>

#include <string>
#include <vector>

#include "gui/data_view_steps.h"
#include "gui/view_data_source.h"
#include "util/jx_types.h"

class CVormFX;
class CNtfs;
struct attrib_info;
struct data_attr_rec;
namespace jx_fox {
class FXScrollBar_ulong64;
}

struct data_view_panel {
  FX::FXTabItem* m_tab_item;
  // Layout: the ridged page, the controls strip above the text and the bar.
  FX::FXVerticalFrame* m_frame;
  FX::FXHorizontalFrame* m_controls;
  FX::FXHorizontalFrame* m_body;
  FX::FXVerticalFrame* m_left_column;
  FX::FXGroupBox* m_size_group;
  FX::FXGroupBox* m_options_group;
  FX::FXVerticalFrame* m_options_frame;
  FX::FXHorizontalFrame* m_input_row;
  FX::FXMatrix* m_input_matrix;
  FX::FXHorizontalFrame* m_button_row;
  FX::FXVerticalFrame* m_mode_column;
  FX::FXGroupBox* m_mode_group;
  FX::FXMatrix* m_nav_matrix;
  view_data_source* m_source;  // owned
  FX::FXText* m_text;
  jx_fox::FXScrollBar_ulong64* m_bar;
  FX::FXRadioButton* m_mode_radios[4];  // Hex, Ascii, WideAscii, UTF-16
  FX::FXLabel* m_input_label;
  FX::FXTextField* m_input;
  FX::FXButton* m_goto;
  FX::FXButton* m_find;
  FX::FXButton* m_find_next;
  FX::FXButton* m_export;
  FX::FXLabel* m_data_label;
  FX::FXLabel* m_valid_label;
  FX::FXLabel* m_slack_label;
  FX::FXLabel* m_alloc_label;
  FX::FXArrowButton* m_up;
  FX::FXArrowButton* m_down;
  FX::FXButton* m_start;
  FX::FXButton* m_end;
  uint32 m_bytes_per_row;  // 16 hex, 48 ascii, 96 wide ascii, 64 UTF-16
  ulong64 m_position;      // where the bar was last set to or taken from
  bool m_move_bar;         // the next display carries the bar along
  bool m_built;
  FX::FXLabel* m_status_label;  // why the text did not follow (a failed read)

  data_view_panel() { reset(); }

  // All widget pointers null, 16 bytes a row, both flags clear.
  void reset();
  // Builds the panel's tab as viewer number index (0 to 8), hidden.
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font, int index);
  void show_tab();
  void hide_tab();
  // Deletes the widgets and the data source.
  void destroy_widgets();

  // The stream into the panel's source; true when the source is valid.
  bool set_attribute(CNtfs* volume, ulong64 entry, const data_attr_rec& stream);
  bool set_attribute_alt(CNtfs* volume, ulong64 entry, const attrib_info& info);
  // A newly filled panel: tab shown with label, Hex mode, offset 0, text,
  // input and status emptied, the bar over the whole stream at 0.
  void start_view(const std::string& label);

  // Whole text rows that fit in the view.
  uint32 visible_rows() const;
  // Shows count bytes from offset (labels, input field, text). False when
  // there is no source, count is 0 or the offset lies past the data. A read
  // that fails keeps the text shown before and says so in the status label
  // (the next display clears it). A new stream starts from an empty text
  // (start_view), so the text kept is always one of this stream's.
  bool show_at(ulong64 offset, ulong64 count);
  // Navigation; each does nothing without a valid source or without a
  // visible row. step moves times over (the wheel's rows), then shows once.
  bool step(view_move move, int times = 1);
  void go_start() { step(view_move::start); }
  void go_end() { step(view_move::end); }
  void page_down() { step(view_move::page_forward); }
  void page_up() { step(view_move::page_back); }
  void row_down() { step(view_move::row_forward); }
  void row_up() { step(view_move::row_back); }
  void step_by(long64 count);

  // The bar's range for the stream (data size + 256, within the bar's
  // signed 64-bit range), line and page for the mode.
  void set_bar_for_stream();
  void set_bar_page();
  bool has_data() const { return m_built && m_source && m_source->m_valid; }
  // Whether sender is one of this panel's controls.
  bool owns(FX::FXObject* sender) const;
};

const int data_view_panel_count = 9;

// Builds the nine viewers into the book, hidden.
void build_data_view_panels(std::vector<data_view_panel>& panels, CVormFX* owner, FX::FXTabBook* book,
                            FX::FXFont* label_font, FX::FXFont* text_font);

// The label of a stream's tab: its name and a line end when named, then the
// kind ("unnamed data" gives "normal\ndata" alone).
std::string data_view_tab_label(const std::wstring& name, const std::string& kind);
// "Alloc size:     0x" and the value in at least 8 lower-case digits, and
// the like.
std::string data_view_size_text(const char* label, ulong64 value);
// The size panel's lines for a stream's stated data size, initialized size
// and allocated size (a resident value's length for all three), as istat
// gives the first two: "Data size:", "Valid size:" (the initialized size),
// "Slack size:" (what is allocated past the data size; data not yet
// written, which reads as zeros, is no slack) and "Alloc size:".
struct data_view_size_lines {
  std::string data, valid, slack, allocated;
};
data_view_size_lines data_view_sizes(ulong64 data_size, ulong64 initialized, ulong64 allocated);
// The bar's range for a data size: size + 256, at most 2^63 - 1.
long64 data_view_bar_range(ulong64 data_size);
