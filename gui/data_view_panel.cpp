/*
 * Builds the tabs that show attribute streams as rows of text and carries out their navigation. A
 * panel needs a fixed order of calls: build makes the widgets and the data source, set_attribute
 * or set_attribute_alt fills the source, start_view clears the traces of the stream before and
 * shows the tab, and show_at reads and displays. A step that moves ends in show_at, which records
 * the offset in the source, where the next step starts from. There the bar follows only when
 * m_move_bar was set beforehand.
 */
#include "gui/data_view_panel.h"

#include <cstdio>
#include <sstream>

#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "widgets/jx_scroll_bar.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_tabs.h"

using namespace FX;

// A name gets a line of its own above the kind: "$I30" with "indx root" gives "$I30\nindx/r". The
// kind "unnamed data" replaces the label instead of extending it, so a name passed with it is
// dropped. An unlisted kind is shown as given.
std::string data_view_tab_label(const std::wstring& name, const std::string& kind) {
  std::string label;
  if (!name.empty()) label = wide_to_utf8(name) + "\n";
  if (kind == "indx root")
    label += "indx/r";
  else if (kind == "indx alloc")
    label += "indx/a";
  else if (kind == "logged stream")
    label += label.empty() ? "logged stream" : "log";
  else if (kind == "unnamed data")
    label = "normal\ndata";
  else
    label += kind;
  return label;
}

std::string data_view_size_text(const char* label, ulong64 value) {
  char text[64];
  // The width of 8 is a minimum: 4096 gives 0x00001000, while a large 64-bit value takes up to 16
  // digits. A label too long for the buffer would be cut.
  snprintf(text, sizeof text, "%s0x%08llx", label, static_cast<unsigned long long>(value));
  return text;
}

data_view_size_lines data_view_sizes(ulong64 data_size, ulong64 initialized, ulong64 allocated) {
  data_view_size_lines lines;
  lines.data = data_view_size_text("Data size:      ", data_size);
  lines.valid = data_view_size_text("Valid size:     ", initialized);
  // The sizes are unsigned, so an allocation smaller than the data (as a sparse or compressed
  // stream can have) would wrap to a huge slack without the test. Data 0x1200 with 0x2000
  // allocated gives 0xe00.
  lines.slack = data_view_size_text("Slack size:     ", allocated > data_size ? allocated - data_size : 0);
  lines.allocated = data_view_size_text("Alloc size:     ", allocated);
  return lines;
}

long64 data_view_bar_range(ulong64 data_size) {
  // The largest signed 64-bit value. Comparing before adding keeps the sum from wrapping or
  // turning negative: 1000 gives 1256, and a size above 2^63 - 257 gives 2^63 - 1.
  const ulong64 most = ulong64(~0ull >> 1);
  return long64(data_size > most - 256 ? most : data_size + 256);
}

namespace {

// The viewer's text: tells its target of every new size (as the configure
// message of a top window would), so that the rows shown follow the space
// the text gets, also when its tab is first brought up.
class data_view_text : public FXText {
 public:
  data_view_text(FXComposite* parent, FXObject* target, FXSelector id, FXuint opts)
      : FXText(parent, target, id, opts) {}
  void layout() override {
    FXText::layout();
    // Layout also runs when the size is unchanged; only a new size is reported. The start values
    // of -1 make the first layout count as a change.
    if (width == m_last_width && height == m_last_height) return;
    m_last_width = width;
    m_last_height = height;
    if (target) target->tryHandle(this, FXSEL(SEL_CONFIGURE, message), nullptr);
  }

 private:
  FXint m_last_width = -1;
  FXint m_last_height = -1;
};

// The bar's signed position for a byte offset.
long64 bar_value(ulong64 offset) { return long64(std::min<ulong64>(offset, ~0ull >> 1)); }

}  // namespace

// Only forgets the pointers and frees nothing, since the constructor runs it on uninitialized
// fields. For a built panel destroy_widgets must delete the objects first.
void data_view_panel::reset() {
  m_tab_item = nullptr;
  m_frame = nullptr;
  m_controls = nullptr;
  m_body = nullptr;
  m_left_column = nullptr;
  m_size_group = nullptr;
  m_options_group = nullptr;
  m_options_frame = nullptr;
  m_input_row = nullptr;
  m_input_matrix = nullptr;
  m_button_row = nullptr;
  m_mode_column = nullptr;
  m_mode_group = nullptr;
  m_nav_matrix = nullptr;
  m_source = nullptr;
  m_text = nullptr;
  m_bar = nullptr;
  for (FXRadioButton*& r : m_mode_radios) r = nullptr;
  m_input_label = nullptr;
  m_input = nullptr;
  m_goto = nullptr;
  m_find = nullptr;
  m_find_next = nullptr;
  m_export = nullptr;
  m_data_label = nullptr;
  m_valid_label = nullptr;
  m_slack_label = nullptr;
  m_alloc_label = nullptr;
  m_up = nullptr;
  m_down = nullptr;
  m_start = nullptr;
  m_end = nullptr;
  m_bytes_per_row = VIEW_ROW_HEX;
  m_position = 0;
  m_move_bar = false;
  m_built = false;
  m_status_label = nullptr;
}

// Expects a blank panel: the pointers are overwritten without freeing what they held. With a null
// argument nothing is made and m_built stays false, so that start_view, show_at, step and owns do
// nothing.
void data_view_panel::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font, int index) {
  if (!owner || !book || !label_font || !text_font) return;
  m_tab_item = new FXTabItem(book, "...");
  m_tab_item->setFont(label_font);
  // FXTabBook pairs its children, a tab item and then its page, so the frame must be made right
  // after the item.
  m_frame = new FXVerticalFrame(book, FRAME_RIDGE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_controls = new FXHorizontalFrame(m_frame, FRAME_RIDGE | LAYOUT_FILL_X);
  m_body = new FXHorizontalFrame(m_frame, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

  m_left_column = new FXVerticalFrame(m_controls, LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  m_size_group = new FXGroupBox(m_left_column, "Size stats ...", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  m_size_group->setFont(label_font);
  m_data_label = new FXLabel(m_size_group, "Data size:      0x00000000", nullptr, JUSTIFY_LEFT | LAYOUT_FILL_X);
  m_valid_label = new FXLabel(m_size_group, "Valid size:     0x00000000", nullptr, JUSTIFY_LEFT | LAYOUT_FILL_X);
  m_slack_label = new FXLabel(m_size_group, "Slack size:     0x00000000", nullptr, JUSTIFY_LEFT | LAYOUT_FILL_X);
  m_alloc_label = new FXLabel(m_size_group, "Alloc size:     0x00000000", nullptr, JUSTIFY_LEFT | LAYOUT_FILL_X);
  for (FXLabel* l : {m_data_label, m_valid_label, m_slack_label, m_alloc_label}) l->setFont(label_font);
  // Empty until a read fails.
  m_status_label = new FXLabel(m_left_column, "", nullptr, JUSTIFY_LEFT | LAYOUT_FILL_X);
  m_status_label->setFont(label_font);

  m_options_group = new FXGroupBox(m_controls, "Data options (offset/search/export)",
                                   GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_Y);
  m_options_group->setFont(label_font);
  m_options_frame = new FXVerticalFrame(m_options_group, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  m_input_row = new FXHorizontalFrame(m_options_frame, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
  m_input_matrix = new FXMatrix(m_input_row, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  m_input_label = new FXLabel(m_input_matrix, "Input:", nullptr, JUSTIFY_LEFT);
  m_input_label->setFont(label_font);
  m_input = new FXTextField(m_input_matrix, 20, nullptr, 0, TEXTFIELD_NORMAL | JUSTIFY_RIGHT);
  m_input->setFont(label_font);
  m_button_row = new FXHorizontalFrame(m_options_frame, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
  m_goto = new FXButton(m_button_row, "Goto", nullptr, owner, CVormFX::ID_VIEW_GOTO, BUTTON_NORMAL);
  m_find = new FXButton(m_button_row, "FindString", nullptr, owner, CVormFX::ID_VIEW_FIND, BUTTON_NORMAL);
  m_find_next = new FXButton(m_button_row, "FindNext", nullptr, owner, CVormFX::ID_VIEW_FIND_NEXT, BUTTON_NORMAL);
  m_export =
      new FXButton(m_button_row, "Export", nullptr, owner, CVormFX::ID_VIEW_EXPORT, BUTTON_NORMAL | LAYOUT_RIGHT);
  for (FXButton* b : {m_goto, m_find, m_find_next, m_export}) b->setFont(label_font);

  m_mode_column = new FXVerticalFrame(m_controls, LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  m_mode_group = new FXGroupBox(m_mode_column, "Show data as ..", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_Y);
  m_mode_group->setFont(label_font);
  const char* modes[4] = {"Hex", "Ascii", "WideAscii", "UTF-16"};
  for (int i = 0; i < 4; ++i) {
    // The id is the first mode's plus the index, so the order of modes must stay that of the
    // command ids.
    m_mode_radios[i] =
        new FXRadioButton(m_mode_group, modes[i], owner, CVormFX::ID_VIEW_MODE_FIRST + i, RADIOBUTTON_NORMAL);
    m_mode_radios[i]->setFont(label_font);
  }
  m_mode_radios[0]->setCheck(TRUE);

  m_nav_matrix = new FXMatrix(m_controls, 4, MATRIX_BY_ROWS | LAYOUT_FILL_Y);
  m_start = new FXButton(m_nav_matrix, "Start", nullptr, owner, CVormFX::ID_VIEW_START, BUTTON_TOOLBAR | FRAME_RAISED);
  m_up = new FXArrowButton(m_nav_matrix, owner, CVormFX::ID_VIEW_START + 1,
                           ARROW_UP | ARROW_TOOLBAR | ARROW_REPEAT | FRAME_RAISED | LAYOUT_FILL_X);
  m_down = new FXArrowButton(m_nav_matrix, owner, CVormFX::ID_VIEW_START + 2,
                             ARROW_DOWN | ARROW_TOOLBAR | ARROW_REPEAT | FRAME_RAISED | LAYOUT_FILL_X);
  m_end = new FXButton(m_nav_matrix, "End", nullptr, owner, CVormFX::ID_VIEW_END, BUTTON_TOOLBAR | FRAME_RAISED);
  for (FXButton* b : {m_start, m_end}) b->setFont(label_font);

  // Freed in destroy_widgets, not by a destructor: copies of a panel share this pointer, so only
  // one of them may be destroyed.
  m_source = new view_data_source;
  // The text's own vertical scroller is off because it holds only the bytes last read; the 64-bit
  // bar beside it stands for the whole stream.
  m_text = new data_view_text(m_body, owner, CVormFX::ID_VIEW_TEXT_FIRST + index,
                              TEXT_READONLY | VSCROLLER_NEVER | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_text->setFont(text_font);
  m_bar =
      new jx_fox::FXScrollBar_ulong64(m_body, owner, CVormFX::ID_VIEW_SCROLLBAR,
                                      jx_fox::SCROLLBAR_VERTICAL_64 | LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y, 0, 0, 10, 0);
  m_bar->setRange(100);
  m_bar->setLine(16);
  m_built = true;
  hide_tab();
}

void data_view_panel::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void data_view_panel::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

void data_view_panel::destroy_widgets() {
  // The page's children go with it.
  jx_fox::delete_widget(m_frame);
  jx_fox::delete_widget(m_tab_item);
  delete m_source;
  reset();
}

// False before build, when there is no source; otherwise the source's own answer. It must come
// before start_view, which takes the bar's range from the source.
bool data_view_panel::set_attribute(CNtfs* volume, ulong64 entry, const data_attr_rec& stream) {
  return m_source && m_source->set_attribute(volume, entry, stream);
}

bool data_view_panel::set_attribute_alt(CNtfs* volume, ulong64 entry, const attrib_info& info) {
  return m_source && m_source->set_attribute_alt(volume, entry, info);
}

// Reads no data itself: a show_at must follow to fill the text and the size labels.
void data_view_panel::start_view(const std::string& label) {
  if (!m_built) return;
  m_tab_item->setText(label.c_str());
  show_tab();
  m_bytes_per_row = VIEW_ROW_HEX;
  m_position = 0;
  m_move_bar = false;
  m_status_label->setText("");
  // The text of the stream shown before never stands under this one's name,
  // also when this one's first read fails.
  m_text->setText("", 0);
  m_input->setText("");
  set_bar_for_stream();
  m_bar->setLine(VIEW_ROW_HEX);
  m_bar->setPosition(0);
}

uint32 data_view_panel::visible_rows() const {
  const FXint rows = jx_fox::visible_row_count(m_text, true);
  return rows > 0 ? uint32(rows) : 0;
}

void data_view_panel::set_bar_for_stream() {
  if (m_bar && m_source) m_bar->setRange(data_view_bar_range(m_source->m_data_size));
}

void data_view_panel::set_bar_page() {
  // A page is what the view shows: 30 rows of 16 bytes give 480. It has to be set again when the
  // text's height or the row size changes.
  if (m_bar) m_bar->setPage(long64(visible_rows()) * m_bytes_per_row);
}

// True means the request was accepted, also when the read failed and the old text stays. False
// comes before any change, so the current offset is kept.
bool data_view_panel::show_at(ulong64 offset, ulong64 count) {
  if (!m_built || !m_source || count == 0) return false;
  view_data_source& source = *m_source;
  if (offset > source.m_data_size) return false;
  // Stored before the read, so after a failed one the next step still moves on from the offset
  // asked for.
  source.m_current_offset = offset;
  // The request holds for one display: step and step_by set it, and it is cleared here. Without it
  // the bar stays where it is.
  if (m_move_bar) {
    m_move_bar = false;
    m_bar->setPosition(bar_value(offset));
    // The panel mirrors where the bar really went, so that the bar's own
    // report of this move is not taken for a move by the user.
    m_position = ulong64(m_bar->getPosition());
  }
  const data_view_size_lines sizes =
      data_view_sizes(source.m_stated_size, source.m_valid_size, source.m_allocated_size);
  m_data_label->setText(sizes.data.c_str());
  m_valid_label->setText(sizes.valid.c_str());
  m_slack_label->setText(sizes.slack.c_str());
  m_alloc_label->setText(sizes.allocated.c_str());
  char field[40];
  snprintf(field, sizeof field, "0x%08llx", static_cast<unsigned long long>(offset));
  m_input->setText(field, TRUE);
  if (offset == source.m_data_size) {
    m_status_label->setText("");
    // Nothing lies there: the view shows no text.
    m_text->setText("", 0, TRUE);
    return true;
  }
  std::ostringstream out;
  // The minimum is taken in 64 bits before narrowing; a plain cast would turn a count of 2^32 into
  // 0.
  uint32 length = uint32(std::min<ulong64>(count, VIEW_READ_MAX));
  if (!source.write_lines(m_bytes_per_row, out, offset, length)) {
    // The view keeps what it showed; the status label says why.
    char text[96];
    snprintf(text, sizeof text, "Can't read the stream's data at offset 0x%08llx", (unsigned long long)offset);
    m_status_label->setText(text);
    return true;
  }
  m_status_label->setText("");
  const std::string text = out.str();
  if (!text.empty()) m_text->setText(text.c_str(), FXint(text.size()), TRUE);
  return true;
}

bool data_view_panel::step(view_move move, int times) {
  if (!has_data()) return false;
  // The steps are summed first: one read and one drawing for all of them.
  view_target to{};
  bool moved = false;
  for (ulong64 offset = m_source->m_current_offset; times > 0; --times) {
    view_target next{};
    if (!view_step_target(move, offset, m_source->m_data_size, m_bytes_per_row, visible_rows(), next)) break;
    // Stops once a further step gains nothing, while a first step that stays put still redraws.
    // With 100 bytes, 16 a row, at 80 and three rows forward, the first round reaches 96, the
    // second yields 96 again and ends the loop.
    if (moved && next.offset == offset) break;
    to = next;
    moved = true;
    offset = next.offset;
  }
  if (!moved) return false;
  m_move_bar = true;
  return show_at(to.offset, to.count);
}

// Moves by bytes and shows as many bytes as it was asked to move; unlike step it does not consult
// the visible rows.
void data_view_panel::step_by(long64 count) {
  if (!has_data()) return;
  view_target to{};
  if (!view_step_by(m_source->m_current_offset, m_source->m_data_size, count, to)) return;
  m_move_bar = true;
  show_at(to.offset, to.count);
}

// The panels' buttons share their command ids, so the sender's address is what tells the panels
// apart. The list is kept by hand: a control added in build that sends messages must be added here
// too.
bool data_view_panel::owns(FXObject* sender) const {
  if (!m_built || !sender) return false;
  const FXObject* mine[] = {m_goto,           m_find,           m_find_next, m_export,         m_up,
                            m_down,           m_start,          m_end,       m_mode_radios[0], m_mode_radios[1],
                            m_mode_radios[2], m_mode_radios[3], m_bar,       m_text,           m_input};
  for (const FXObject* w : mine)
    if (w == sender) return true;
  return false;
}

// Replaces what panels held without freeing it, so earlier panels need destroy_widgets first. The
// vector gets its full size before the first build, so built panels are not copied while it grows.
void build_data_view_panels(std::vector<data_view_panel>& panels, CVormFX* owner, FXTabBook* book, FXFont* label_font,
                            FXFont* text_font) {
  data_view_panel blank;
  panels.assign(data_view_panel_count, blank);
  for (int i = 0; i < data_view_panel_count; ++i) panels[i].build(owner, book, label_font, text_font, i);
}
