// The attribute data viewers' commands: filling them for a shown entry,
// drawing, the display modes, stepping by keys, buttons, wheel and bar, and
// goto, search and export.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <fxkeys.h>

#include "disk/write_guard.h"
#include "fileio/output_file.h"
#include "gui/CVormFX.h"
#include "ntfs/ntfs.h"
#include "ntfs/volume_inputs.h"
#include "util/hex_text.h"
#include "util/number_text.h"
#include "walk/mft_entry_info.h"
#include "widgets/jx_scroll_bar.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace {

const uint32 mode_rows[4] = {VIEW_ROW_HEX, VIEW_ROW_ASCII, VIEW_ROW_WIDE_ASCII, VIEW_ROW_UTF16};

const char* const find_options[2] = {"Find partial string (case sensitive)", "Find bytes (hex delimited by spaces)"};

}  // namespace

data_view_panel* CVormFX::viewer_of(FXObject* sender) {
  for (data_view_panel& panel : m_viewers)
    if (panel.owns(sender)) return &panel;
  return nullptr;
}

data_view_panel* CVormFX::viewer_of_text(FXSelector selector) {
  const int index = int(FXSELID(selector)) - ID_VIEW_TEXT_FIRST;
  if (index < 0 || index >= int(m_viewers.size()) || !m_viewers[index].m_built) return nullptr;
  return &m_viewers[index];
}

void CVormFX::clear_data_viewers() {
  for (data_view_panel& panel : m_viewers) {
    if (!panel.m_built) continue;
    panel.hide_tab();
    panel.m_bar->reset();
    panel.m_source->reset();
  }
}

void CVormFX::fill_data_viewers(const mft_entry_info& parsed, ulong64 entry) {
  clear_data_viewers();
  const bool exported_mft = m_ntfs && !m_ntfs->get_disk();
  size_t next = 0;
  for (const auto& kv : parsed.m_streams) {
    if (next >= m_viewers.size() || !m_viewers[next].m_built) break;
    data_view_panel& panel = m_viewers[next];
    const data_attr_rec& stream = kv.second;
    // An exported $MFT holds the records only: resident data alone.
    if (exported_mft && (!stream.runs.empty() || stream.value.empty())) continue;
    if (!panel.set_attribute(m_ntfs, entry, stream) || panel.m_source->m_data_size == 0) {
      panel.m_source->reset();
      continue;
    }
    panel.start_view(data_view_tab_label(stream.name, stream.label));
    handle(this, FXSEL(SEL_COMMAND, ID_VIEW_REFRESH), &panel);
    ++next;
  }
}

long CVormFX::on_data_view_refresh(FXObject*, FXSelector, void* data) {
  data_view_panel* panel = static_cast<data_view_panel*>(data);
  if (!panel || !panel->m_built || !panel->m_source || !panel->m_text || m_busy) return 1;
  const uint32 rows = panel->visible_rows();
  panel->set_bar_page();
  if (rows > 0) panel->show_at(panel->m_source->m_current_offset, ulong64(rows) * panel->m_bytes_per_row);
  return 1;
}

long CVormFX::on_data_view_navigate(FXObject* sender, FXSelector selector, void*) {
  data_view_panel* panel = viewer_of(sender);
  if (!panel || !panel->has_data()) return 1;
  if (refuse_when_busy()) return 1;
  switch (FXSELID(selector)) {
    case ID_VIEW_START:
      panel->go_start();
      break;
    case ID_VIEW_START + 1:
      panel->page_up();
      break;
    case ID_VIEW_START + 2:
      panel->page_down();
      break;
    case ID_VIEW_END:
      panel->go_end();
      break;
  }
  return 1;
}

long CVormFX::on_data_view_mode(FXObject* sender, FXSelector selector, void*) {
  data_view_panel* panel = viewer_of(sender);
  if (!panel) return 1;
  if (refuse_when_busy()) return 1;
  panel->m_bytes_per_row = mode_rows[FXSELID(selector) - ID_VIEW_MODE_FIRST];
  panel->m_bar->setLine(panel->m_bytes_per_row);
  panel->set_bar_page();
  handle(this, FXSEL(SEL_COMMAND, ID_VIEW_REFRESH), panel);
  return 1;
}

long CVormFX::on_update_data_view_mode(FXObject* sender, FXSelector selector, void*) {
  data_view_panel* panel = viewer_of(sender);
  if (!panel || !sender) return 1;
  const int mode = int(FXSELID(selector)) - ID_VIEW_MODE_FIRST;
  const bool on = mode >= 0 && mode < 4 && mode_rows[mode] == panel->m_bytes_per_row;
  sender->handle(this, FXSEL(SEL_COMMAND, on ? ID_CHECK : ID_UNCHECK), nullptr);
  return 1;
}

long CVormFX::on_data_view_key(FXObject*, FXSelector selector, void* data) {
  data_view_panel* panel = viewer_of_text(selector);
  const FXEvent* event = static_cast<const FXEvent*>(data);
  if (!panel || !event) return 0;
  if (getTarget() && getTarget()->tryHandle(this, FXSEL(SEL_KEYPRESS, getSelector()), data)) return 1;
  view_move move;
  switch (event->code) {
    case KEY_Up:
    case KEY_KP_Up:
      move = view_move::row_back;
      break;
    case KEY_Down:
    case KEY_KP_Down:
      move = view_move::row_forward;
      break;
    case KEY_Page_Up:
      move = view_move::page_back;
      break;
    case KEY_Page_Down:
      move = view_move::page_forward;
      break;
    default:
      return 0;
  }
  if (!m_busy) panel->step(move);
  return 1;
}

long CVormFX::on_data_view_wheel(FXObject*, FXSelector selector, void* data) {
  data_view_panel* panel = viewer_of_text(selector);
  const FXEvent* event = static_cast<const FXEvent*>(data);
  if (!panel || !event) return 0;
  if (getTarget() && getTarget()->tryHandle(this, FXSEL(SEL_MOUSEWHEEL, getSelector()), data)) return 1;
  if (m_busy || !panel->has_data()) return 1;
  // The wheel scrolls by rows: the application's wheel lines a notch, away
  // from the reader (toward the start) for a positive code.
  const int notches = event->code / 120 ? event->code / 120 : (event->code > 0 ? 1 : -1);
  const int lines = getApp()->getWheelLines() > 0 ? int(getApp()->getWheelLines()) : 1;
  const int steps = (notches < 0 ? -notches : notches) * lines;
  const view_move move = event->code > 0 ? view_move::row_back : view_move::row_forward;
  panel->step(move, steps);
  return 1;
}

long CVormFX::on_data_view_resize(FXObject*, FXSelector selector, void*) {
  data_view_panel* panel = viewer_of_text(selector);
  if (!panel) return 0;
  panel->set_bar_page();
  // The text view tells its new size while the window lays itself out: the
  // rows are drawn once that is done, so that the labels they rewrite (the
  // offset, a read's failure) get their room in the next layout instead of
  // keeping the size they had.
  getApp()->addTimeout(this, FXSELID(selector), 0);
  return 0;  // the text view handles its new size too
}

long CVormFX::on_data_view_laid_out(FXObject*, FXSelector selector, void*) {
  if (data_view_panel* panel = viewer_of_text(selector)) handle(this, FXSEL(SEL_COMMAND, ID_VIEW_REFRESH), panel);
  return 1;
}

long CVormFX::on_data_view_right_click(FXObject*, FXSelector, void*) { return 1; }

long CVormFX::on_data_view_bar_release(FXObject*, FXSelector, void*) { return 0; }

// ---- goto, search, export and the bar ----------------------------------------

bool CVormFX::show_view_hit(data_view_panel& panel, ulong64 hit) {
  if (hit >= panel.m_source->m_data_size) return false;
  panel.m_source->m_current_offset = hit;
  panel.m_source->m_last_hit = hit;
  panel.m_move_bar = true;
  handle(this, FXSEL(SEL_COMMAND, ID_VIEW_REFRESH), &panel);
  return true;
}

void CVormFX::view_goto(data_view_panel& panel) {
  view_data_source& source = *panel.m_source;
  ulong64 value = 0;
  parse_uint64(panel.m_input->getText().text(), value);
  source.m_current_offset = value < source.m_data_size ? value : source.m_data_size;
  panel.m_move_bar = true;
  handle(this, FXSEL(SEL_COMMAND, ID_VIEW_REFRESH), &panel);
}

void CVormFX::view_find(data_view_panel& panel) {
  view_data_source& source = *panel.m_source;
  std::string text;
  long64 option = 0;
  if (!jx_fox::ask_text_and_option(text, option, this, "Find", "Pattern", "", 0, {find_options[0], find_options[1]}) ||
      text.empty())
    return;
  ulong64 start = 0;
  parse_uint64(panel.m_input->getText().text(), start);
  source.m_pattern.clear();
  panel.m_text->killHighlight();
  if (option == 0) {
    // The text as the view shows it: UTF-16LE in the UTF-16 and WideAscii
    // views.
    byte_array pattern;
    if (!view_text_pattern(text, panel.m_bytes_per_row, pattern)) {
      jx_fox::show_message(this, "Warning", "Prob understanding text: " + text, jx_fox::message_kind::warning);
      return;
    }
    source.m_pattern = pattern;
    run_view_find(panel, start, "Requested string not found");
    return;
  }
  // The walker's reader of hex bytes (that of -filter_pattern), as typed:
  // its verdict and its reason for what it refuses, blanks included.
  byte_array pattern;
  std::string why;
  if (!read_hex_byte_list(text, pattern, why)) {
    jx_fox::show_message(this, "Warning", "Prob understanding sequence: " + text + ": " + why,
                         jx_fox::message_kind::warning);
    return;
  }
  source.m_pattern = pattern;
  run_view_find(panel, start, "Requested pattern not found");
}

void CVormFX::view_find_next(data_view_panel& panel) {
  view_data_source& source = *panel.m_source;
  panel.m_text->killHighlight();
  if (source.m_pattern.empty()) return;
  const ulong64 step = source.m_pattern.size();
  const ulong64 start = source.m_last_hit > ~0ull - step ? ~0ull : source.m_last_hit + step;
  run_view_find(panel, start, "Requested pattern not found");
}

void CVormFX::run_view_find(data_view_panel& panel, ulong64 start, const char* missing) {
  // The search reads up to the whole stream (sizes come from the disk): it
  // runs as a job the user can stop, on a copy of the source.
  struct find_state {
    view_data_source source;
    stream_search_result result;
  };
  auto state = std::make_shared<find_state>();
  state->source = *panel.m_source;
  progress_job job = [state, start](FXApp*, CVormFX*, std::atomic<ulong64>*, std::atomic<ulong64>*,
                                    std::atomic<bool>* running) {
    state->source.find_around(state->source.m_pattern, start, running, state->result);
  };
  const std::string text = missing;
  start_job(job, "Searching", 1, [this, state, &panel, text](bool completed) {
    // Stopped by the user, or the panel shows another stream by now.
    if (!completed || !panel.m_source || panel.m_source->m_volume != state->source.m_volume ||
        panel.m_source->m_data_size != state->source.m_data_size)
      return;
    const stream_search_result& result = state->result;
    if (result.end == stream_search_end::found && !show_view_hit(panel, result.hit)) return;
    const std::string message = view_find_message(result, text, state->source.m_data_size);
    if (!message.empty()) jx_fox::show_message(this, "Status", message);
  });
}

namespace {

// The file an export writes: made new before the job starts (the one
// writer's rule, the window's write guard asked), in the folder held for
// it, and taken back unless the whole stream reached it (keep), so that a
// failed or stopped export leaves nothing under the name.
class export_file {
 public:
  export_file() = default;
  ~export_file() {
    take_back();
    if (m_folder >= 0) ::close(m_folder);
  }
  export_file(const export_file&) = delete;
  export_file& operator=(const export_file&) = delete;

  // path made new, or false with why (path named first).
  bool make(const std::string& path, const output_guard& guard, std::string& why) {
    int error = 0;
    if (!open_parent_folder(AT_FDCWD, path, m_folder, m_name, error)) {
      why = path + " " + output_open_refusal(error);
      return false;
    }
    const int fd = create_new_file_at(m_folder, m_name, NEW_FILE_APPEND, guard, path, why);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      m_device = st.st_dev;
      m_inode = st.st_ino;
    }
    m_made = true;
    if (m_file.take_new_file(fd, path, why)) return true;
    take_back();
    return false;
  }
  std::streambuf* buffer() { return &m_file; }
  // Closes the file and keeps it; false (the file not kept) when a write or
  // the close failed.
  bool keep() {
    if (!m_file.close()) return false;
    m_made = false;
    return true;
  }
  // Closes the file and removes it while its name still leads to it (a
  // file kept stays).
  void take_back() {
    m_file.close();
    if (m_made) remove_if_still(m_folder, m_name, m_device, m_inode, false);
    m_made = false;
  }

 private:
  int m_folder = -1;
  std::string m_name;
  ulong64 m_device = 0, m_inode = 0;
  bool m_made = false;
  output_file m_file;
};

// What the export job and its finish share.
struct view_export_state {
  view_data_source source;
  export_file file;
  std::ostream out{nullptr};
  view_export_result result = view_export_result::done;
  ulong64 failed_at = 0;
};

}  // namespace

void CVormFX::view_export(data_view_panel& panel) {
  std::string file, folder;
  if (!jx_fox::run_file_dialog(file, folder, this, false)) return;
  getApp()->beginWaitCursor();
  auto state = std::make_shared<view_export_state>();
  state->source = *panel.m_source;
  // Made new as the window's write guard allows with the open source as its
  // input: never the source, a link to it or a place kept in it, never a
  // file that is there.
  write_guard guard;
  add_volume_inputs(guard, m_ntfs, m_source_text);
  std::string why;
  if (!state->file.make(file, guard, why)) {
    getApp()->endWaitCursor();
    jx_fox::show_message(this, "error", "prob opening file for writing, aborting operation\n" + why + "\n",
                         jx_fox::message_kind::error);
    return;
  }
  state->out.rdbuf(state->file.buffer());
  const ulong64 total = view_export_size(state->source);
  progress_job job = [state](FXApp*, CVormFX*, std::atomic<ulong64>* current, std::atomic<ulong64>*,
                             std::atomic<bool>* running) {
    state->result = export_view_data(state->source, state->out, current, running, state->failed_at);
  };
  auto finish = [this, state, file, total](bool completed) {
    view_export_result result = state->result;
    if (!completed && result == view_export_result::done) result = view_export_result::cancelled;
    if (result == view_export_result::done && (!state->out.flush() || !state->file.keep()))
      result = view_export_result::write_failed;
    getApp()->endWaitCursor();
    // Anything but a whole stream: the file is taken back.
    if (result != view_export_result::done) state->file.take_back();
    char text[160];
    if (result == view_export_result::done) {
      show_status("Exported " + std::to_string(total) + " bytes to " + file);
      return;
    }
    if (result == view_export_result::cancelled) {
      show_status("Export stopped: nothing was written to " + file);
      return;
    }
    if (result == view_export_result::read_failed)
      snprintf(text, sizeof text, "prob reading data at offset 0x%llx, export removed\n",
               static_cast<unsigned long long>(state->failed_at));
    else
      snprintf(text, sizeof text, "prob writing the file, export removed\n");
    show_status("Export failed: nothing was written to " + file);
    jx_fox::show_message(this, "Error", text, jx_fox::message_kind::error);
  };
  if (!start_job(job, "Exporting data", total > 0 ? total : 1, finish)) {
    state->file.take_back();
    getApp()->endWaitCursor();
  }
}

long CVormFX::on_data_view_command(FXObject* sender, FXSelector selector, void*) {
  data_view_panel* panel = viewer_of(sender);
  if (!panel || !panel->m_source || !panel->m_source->m_volume || panel->m_source->m_data_size == 0) return 1;
  const FXSelector id = FXSELID(selector);
  if (id == ID_VIEW_SCROLLBAR) {
    // The bar moved (or its idle report of a move that a step made): only
    // a position the panel did not set itself moves the view.
    if (m_busy) return 1;
    const long64 position = panel->m_bar->getPosition();
    if (position < 0 || ulong64(position) == panel->m_position) return 1;
    const long64 line = panel->m_bar->getLine() > 0 ? panel->m_bar->getLine() : 1;
    // The bar's range reaches past the data by a little: not the view.
    const ulong64 offset = std::min(ulong64(position - position % line), panel->m_source->m_data_size);
    panel->m_position = offset;
    panel->m_source->m_current_offset = offset;
    panel->m_move_bar = false;
    handle(this, FXSEL(SEL_COMMAND, ID_VIEW_REFRESH), panel);
    return 1;
  }
  if (refuse_when_busy()) return 1;
  switch (id) {
    case ID_VIEW_GOTO:
      view_goto(*panel);
      break;
    case ID_VIEW_FIND:
      view_find(*panel);
      break;
    case ID_VIEW_FIND_NEXT:
      view_find_next(*panel);
      break;
    case ID_VIEW_EXPORT:
      view_export(*panel);
      break;
  }
  return 1;
}
