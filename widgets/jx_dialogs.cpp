/*
 * Runs modal dialogs built on the FOX toolkit and does the text and path work behind them. In a
 * file dialog the name field and the accept button send the same message to on_typed_name, which
 * passes the typed text through chosen_path and answer_typed_name before the dialog may close;
 * run_file_dialog and run_multi_open_dialog then build the path again from the same field and
 * directory. The question dialogs share one frame and one Accept/Cancel row, clear their results
 * first and fill them only on acceptance. The last folder is carried from one file dialog to the
 * next through the caller's argument.
 */
#include "widgets/jx_dialogs.h"

#include <algorithm>
#include <memory>

#include "disk/vmdk_disk.h"
#include "fileio/input_files.h"
#include "fileio/path_status.h"
#include "fileio/text_conversions.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace jx_fox {

namespace {

// Gives -1 for a character that is no hex digit, a value no digit has, so add_dropped_path can use
// the same -1 for a digit that is cut off by the end of the text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trim_blanks(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  // Text of blanks alone must leave here: substr throws when its start is npos.
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// The result is false whatever the arguments, so a caller can set the reason and leave in one
// statement; a null why drops the reason.
bool refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// The dialogs' common frame: title and border, placed under the pointer.
const FXuint dialog_decor = DECOR_TITLE | DECOR_BORDER;

// The row belongs to parent and the buttons to the row, and the toolkit deletes children with
// their parent, so nothing here is freed by hand. LAYOUT_RIGHT packs from the right edge inwards,
// which puts Accept, made first, to the right of Cancel.
void add_accept_cancel(FXComposite* parent, FXDialogBox* dialog) {
  FXHorizontalFrame* row =
      new FXHorizontalFrame(parent, LAYOUT_FILL_X | PACK_UNIFORM_WIDTH, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  FXButton* accept = new FXButton(row, "&Accept", nullptr, dialog, FXDialogBox::ID_ACCEPT,
                                  BUTTON_INITIAL | BUTTON_DEFAULT | FRAME_RAISED | FRAME_THICK | LAYOUT_RIGHT);
  new FXButton(row, "&Cancel", nullptr, dialog, FXDialogBox::ID_CANCEL, FRAME_RAISED | FRAME_THICK | LAYOUT_RIGHT);
  accept->setFocus();
}

// The toolkit's file dialog keeps its selector and the selector its name
// field as protected members: reached through pointers to members formed in
// classes derived from theirs, which the language allows (no object of
// these classes is ever made).
struct file_dialog_parts : FXFileDialog {
  using selector_member = FXFileSelector* FXFileDialog::*;
  // The member is named through the derived class to pass the protected check, yet the pointer has
  // the base's type, so file_name_field can apply it to any FXFileDialog.
  static selector_member selector() { return &file_dialog_parts::filebox; }
};

struct file_selector_parts : FXFileSelector {
  using field_member = FXTextField* FXFileSelector::*;
  static field_member name_field() { return &file_selector_parts::filename; }
};

// The text typed into the dialog's name field.
std::string typed_text(FXFileDialog& dialog) {
  // A dialog without a name field reads as one in which nothing was typed.
  FXTextField* field = file_name_field(dialog);
  return field ? std::string(field->getText().text()) : std::string();
}

}  // namespace

// A file dialog whose name field, on Return, and whose accept button (and
// so a double click on a file in the list, which the toolkit sends on as
// that button) are answered by the kernel (answer_typed_name on
// chosen_path) instead of the toolkit's reading of the text, which expands
// and simplifies it ("lnk/.." as the folder the link is in) before it
// looks.
class typed_name_dialog : public FXFileDialog {
  // Declares the metaclass and the message handling that FXDEFMAP and FXIMPLEMENT define at the
  // end; the three must name the same class and base.
  FXDECLARE(typed_name_dialog)
 protected:
  // FXIMPLEMENT generates a function that makes an object without arguments, so this constructor
  // has to exist even though the dialogs are made with the other one.
  typed_name_dialog() {}

 public:
  // Numbering starts at the base's ID_LAST, so the new message cannot collide with one that
  // FXFileDialog already answers.
  enum { ID_TYPED_NAME = FXFileDialog::ID_LAST, ID_LAST };

  typed_name_dialog(FXWindow* owner, const FXString& name, FXuint opts, FXint x, FXint y, FXint w, FXint h)
      : FXFileDialog(owner, name, opts, x, y, w, h) {
    // The base constructor has built the widgets by now, so their targets can be replaced. Both
    // get the same message, which makes Return and the button follow one path through
    // on_typed_name.
    if (FXTextField* field = file_name_field(*this)) {
      field->setTarget(this);
      field->setSelector(ID_TYPED_NAME);
    }
    if (filebox) {
      filebox->acceptButton()->setTarget(this);
      filebox->acceptButton()->setSelector(ID_TYPED_NAME);
    }
  }

  // Decides whether the dialog closes, moves to another folder or stays. Closing is left to the
  // toolkit by sending ID_ACCEPT, which does not come back here because only ID_TYPED_NAME is
  // mapped to this method. Quoted names in a dialog of several go to ID_ACCEPT without being
  // looked up. Returning 1 tells the toolkit that the message was handled.
  long on_typed_name(FXObject*, FXSelector, void*) {
    FXTextField* field = file_name_field(*this);
    if (!field) return 1;
    const std::string typed = field->getText().text();
    // Names picked in the list of a dialog of several, each in quotes.
    if (getSelectMode() == SELECTFILE_MULTIPLE && typed.find('"') != std::string::npos)
      return handle(this, FXSEL(SEL_COMMAND, ID_ACCEPT), nullptr);
    // Built with the same call that run_file_dialog makes after the dialog closes, so the path
    // tested here is the path handed to the caller.
    const std::string path = chosen_path(getDirectory().text(), typed, home_folder(), getSelectMode());
    switch (answer_typed_name(path, getSelectMode())) {
      case typed_name_answer::take:
        return handle(this, FXSEL(SEL_COMMAND, ID_ACCEPT), nullptr);
      case typed_name_answer::enter_folder:
        // Shown as the kernel names it, never simplified as text.
        setDirectory(kernel_path_name(path).c_str());
        // The old text would be read against the new folder: after "sub" in /a enters /a/sub, a
        // second Return would ask for /a/sub/sub.
        field->setText(FXString::null);
        return 1;
      case typed_name_answer::refuse:
        break;
    }
    // A refused name leaves the dialog open with its text selected, so the next key typed replaces
    // it.
    getApp()->beep();
    field->selectAll();
    return 1;
  }
};

namespace {

FXDialogBox* make_question_dialog(FXWindow* window, const std::string& title, FXint w, FXint h) {
  // The size given to the constructor is replaced by resize just below, and the callers run the
  // dialog with PLACEMENT_CURSOR, which places it anew. The caller owns the result and must pass a
  // window that is not null.
  FXDialogBox* dialog =
      new FXDialogBox(window->getApp(), title.c_str(), dialog_decor, 10, 445, 400, 130, 10, 10, 10, 10, 4, 4);
  dialog->resize(w, h);
  return dialog;
}

}  // namespace

// Counts bytes, not characters, so a UTF-8 letter of two bytes adds two to width. A line feed
// opens a new line even at the very end: "ab\n" gives 2 lines and width 2, and empty text gives 1
// line and width 0.
void count_text_lines_and_width(const std::string& text, size_t& lines, size_t& width) {
  lines = 1;
  width = 0;
  size_t run = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      if (run > width) width = run;
      run = 0;
    } else {
      ++run;
    }
  }
  // The last line has no line feed to close it, so its length is compared here.
  if (run > width) width = run;
}

// Estimates pixels from the line count and the longest line. Fifty fixed-pitch characters give 50
// * 8 = 400; 100 give 800 and stay, while 101 give 808 and drop to 700. In a plain dialog 33 lines
// give 33 * 18 = 594 and stay, while 34 give 612 and drop to 500. Short text is raised to at least
// 300 by 100.
void text_dialog_size(const std::string& text, bool fixed_pitch, bool with_save, FXint& width, FXint& height) {
  size_t lines = 0, longest = 0;
  count_text_lines_and_width(text, lines, longest);
  // Sizes this large are clamped below anyway; keep the products in range.
  if (lines > 100000) lines = 100000;
  if (longest > 100000) longest = 100000;
  width = static_cast<FXint>(longest) * (fixed_pitch ? 8 : 6);
  if (width > 800) width = 700;
  if (width < 300) width = 300;
  const FXint limit = with_save ? 1000 : 600;
  height = static_cast<FXint>(lines) * (with_save ? 36 : 18);
  if (height > limit) height = 500;
  if (height < 100) height = 100;
}

bool add_dropped_path(std::vector<std::wstring>& paths, const std::string& text, std::string* why) {
  if (text.empty()) return refuse(why, "Nothing was dropped");
  paths.clear();
  std::string path;
  size_t at = text.find("file://");
  if (at != std::string::npos) {
    std::string rest = text.substr(at + 7);
    // A list of several files: the first location ends at its line end.
    size_t first = rest.find_first_not_of(" \t");
    if (first != std::string::npos) rest.erase(0, first);
    size_t eol = rest.find_first_of("\r\n");
    if (eol != std::string::npos) rest.erase(eol);
    rest = trim_blanks(rest);
    // Erases nine of the ten characters compared, so the slash that starts the path stays. Any
    // other host leaves a text that does not begin with a slash and is refused by the next test.
    if (rest.compare(0, 10, "localhost/") == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return refuse(why, "The dropped location is not a file on this computer");
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] != '%') {
        path += rest[i];
        continue;
      }
      // Both digits must lie inside the text: for "/a%4" the index i + 2 equals the size, both
      // values become -1 and the location is refused.
      int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
      int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
      if (hi < 0 || lo < 0) return refuse(why, "The dropped location is not a valid file URI");
      char c = static_cast<char>(hi * 16 + lo);
      // An escaped NUL would end the path early wherever it is passed on as a C string, so it is
      // refused.
      if (c == '\0') return refuse(why, "The dropped location is not a valid file URI");
      path += c;
      // Skips the two digits; the loop's own step then passes the last of them.
      i += 2;
    }
  } else {
    path = text;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty() || path[0] != '/' || path.find_first_of("\r\n") != std::string::npos)
      return refuse(why, "The dropped text is not the absolute path of a file");
  }
  // The path is bytes: any that are not UTF-8 are kept as their escapes.
  paths.push_back(utf8_to_wide(path));
  return true;
}

// Cuts at the last slash: "/a/b.txt" gives "/a". A file directly under the root, such as "/b.txt",
// gives an empty string, and run_file_dialog then falls back on the dialog's own directory.
std::string folder_of_chosen_file(const std::string& name) {
  if (name.empty()) return std::string();
  size_t slash = name.rfind('/');
  if (slash == 0) return std::string();
  if (slash == std::string::npos) return name;
  return name.substr(0, slash);
}

std::string home_folder() { return FXSystem::getHomeDirectory().text(); }

// Joins as text and leaves "." and ".." alone, so the kernel resolves them through links. With
// home "/home/u", "~/x" becomes "/home/u/x"; a name such as "~x" is no home path and is joined to
// folder like any other. Without a home a leading "~" is an ordinary character too.
std::string typed_path(const std::string& folder, const std::string& typed, const std::string& home) {
  if ((typed == "~" || typed.compare(0, 2, "~/") == 0) && !home.empty()) return home + typed.substr(1);
  if (typed.empty() || typed[0] == '/' || folder.empty()) return typed;
  // The test for a final slash keeps the root from giving "//name".
  return folder.back() == '/' ? folder + typed : folder + "/" + typed;
}

// In a folder dialog an empty field means the folder being shown; in the other modes it stays
// empty, which answer_typed_name refuses.
std::string chosen_path(const std::string& folder, const std::string& typed, const std::string& home,
                        FXuint select_mode) {
  if (typed.empty() && select_mode == SELECTFILE_DIRECTORY) return folder;
  return typed_path(folder, typed, home);
}

// The order of the tests matters. A folder is the answer in directory mode but is entered in the
// others, so it must be recognised before the test for existence, which a folder would pass too.
// Modes that open take only what stat finds; SELECTFILE_ANY also takes a new name if its parent
// folder is there.
typed_name_answer answer_typed_name(const std::string& path, FXuint select_mode) {
  if (path.empty()) return typed_name_answer::refuse;
  const bool folder = is_directory_raw(path);
  if (select_mode == SELECTFILE_DIRECTORY) return folder ? typed_name_answer::take : typed_name_answer::refuse;
  if (folder) return typed_name_answer::enter_folder;
  if (select_mode != SELECTFILE_ANY) {
    struct stat64 st;
    return stat_path_raw(path.c_str(), &st) == 0 ? typed_name_answer::take : typed_name_answer::refuse;
  }
  const size_t slash = path.rfind('/');
  // The parent of "new" is ".", that of "/new" is "/", and that of "/a/new" is "/a". A missing
  // "/a/b/" has the parent "/a/b", so it is refused rather than taken as a new file.
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return is_directory_raw(parent) ? typed_name_answer::take : typed_name_answer::refuse;
}

// Without a quote the whole text is one name, blanks included. With quotes only what stands
// between them counts: "\"a b\" \"c\"" gives "a b" and "c", and the blank between them is dropped.
void split_typed_names(const std::string& text, std::vector<std::string>& names) {
  names.clear();
  if (text.find('"') == std::string::npos) {
    if (!text.empty()) names.push_back(text);
    return;
  }
  for (size_t open = text.find('"'); open != std::string::npos;) {
    const size_t close = text.find('"', open + 1);
    // A quote left open takes the rest of the text as its name, and the loop then ends.
    const std::string name = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    if (!name.empty()) names.push_back(name);
    if (close == std::string::npos) break;
    open = text.find('"', close + 1);
  }
}

// Null when the dialog has no selector; callers must test the result.
FXTextField* file_name_field(FXFileDialog& dialog) {
  FXFileSelector* selector = dialog.*file_dialog_parts::selector();
  return selector ? selector->*file_selector_parts::name_field() : nullptr;
}

FXint rows_that_fit(FXint height, FXint font_height, bool exclude_partial) {
  // A font height of zero would divide by zero; a widget without height has no rows.
  if (font_height <= 0 || height <= 0) return 0;
  FXint rows = height / font_height;
  if (exclude_partial && rows > 0) --rows;
  return rows;
}

// folder is read as the starting directory and, after acceptance, set to where the file was
// chosen, so a caller can pass it to the next dialog. A null owner fails before file or folder is
// touched.
bool run_file_dialog(std::string& file, std::string& folder, FXWindow* owner, bool open, const char* title,
                     const char* patterns, bool directory) {
  if (!owner) return false;
  const char* caption = title ? title : (open ? "Open File" : "Save As");
  typed_name_dialog dialog(owner, caption, DECOR_TITLE | DECOR_BORDER | DECOR_RESIZE, 0, 0, 500, 300);
  if (!folder.empty()) dialog.setDirectory(folder.c_str());
  if (open) {
    dialog.showHiddenFiles(TRUE);
    // To open, a name is taken only when it is there.
    dialog.setSelectMode(SELECTFILE_EXISTING);
  } else {
    dialog.setSelectMode(SELECTFILE_ANY);
  }
  dialog.setPatternList(patterns ? patterns : "All Files (*)\n");
  // Must follow the open/save choice above, since it replaces both the select mode and the
  // patterns set there. The mode is read back after the run to decide what an empty field means.
  if (directory) {
    dialog.setSelectMode(SELECTFILE_DIRECTORY);
    dialog.setPatternList("All Dirs(*)");
  }
  if (modal().run_modal(dialog, PLACEMENT_CURSOR)) {
    // The name as typed, for the kernel to resolve.
    file = chosen_path(dialog.getDirectory().text(), typed_text(dialog), home_folder(), dialog.getSelectMode());
    if (!file.empty()) folder = folder_of_chosen_file(file);
    // Covers a file directly under the root, for which folder_of_chosen_file gives nothing.
    if (folder.empty()) folder = dialog.getDirectory().text();
  }
  return !file.empty();
}

// Differs from run_file_dialog in clearing names at once, so a cancelled dialog returns false and
// leaves folder as it was. After acceptance folder becomes the directory shown, not the parent of
// a typed path: "/b/x" typed while /a is shown leaves "/a".
bool run_multi_open_dialog(std::vector<std::string>& names, std::string& folder, FXWindow* owner, bool multiple,
                           const char* title, const char* patterns) {
  names.clear();
  if (!owner) return false;
  std::string caption = title ? title : (multiple ? "Open File(s)" : "Open File");
  typed_name_dialog dialog(owner, caption.c_str(), DECOR_TITLE | DECOR_BORDER | DECOR_RESIZE, 0, 0, 500, 300);
  if (!folder.empty()) dialog.setDirectory(folder.c_str());
  dialog.showHiddenFiles(TRUE);
  // To open, a name is taken only when it is there.
  dialog.setSelectMode(multiple ? SELECTFILE_MULTIPLE : SELECTFILE_EXISTING);
  dialog.setPatternList(patterns ? patterns : "All Files (*)\n");
  if (modal().run_modal(dialog, PLACEMENT_CURSOR)) {
    // The names as typed (or put in the field by picks in the list), each
    // for the kernel to resolve; a single name is taken whole.
    const std::string directory = dialog.getDirectory().text();
    const std::string typed = typed_text(dialog);
    std::vector<std::string> chosen;
    if (multiple)
      split_typed_names(typed, chosen);
    else if (!typed.empty())
      chosen.push_back(typed);
    // Looked up once, then used for each name; a picked name is joined to the directory, while an
    // absolute one passes through typed_path unchanged.
    const std::string home = home_folder();
    for (const std::string& name : chosen) names.push_back(typed_path(directory, name, home));
    if (!directory.empty()) folder = directory;
  }
  return !names.empty();
}

// Wraps run_multi_open_dialog and converts each path in the same order; folder stays a byte
// string.
bool run_multi_open_dialog_wide(std::vector<std::wstring>& names, std::string& folder, FXWindow* owner, bool multiple,
                                const char* title, const char* patterns) {
  names.clear();
  std::vector<std::string> narrow;
  bool ok = run_multi_open_dialog(narrow, folder, owner, multiple, title, patterns);
  if (ok)
    for (const std::string& n : narrow) names.push_back(utf8_to_wide(n));
  return ok;
}

namespace {

enum class text_dialog_kind { plain, with_save };

// Builds the window on the stack and returns the modal answer, zero when it was cancelled or
// closed. window must not be null: the callers check it.
FXuint run_text_dialog(FXWindow* window, const std::string& title, const std::string& text, bool fixed_pitch,
                       bool two_buttons, text_dialog_kind kind) {
  const bool save = kind == text_dialog_kind::with_save;
  FXint w = 0, h = 0;
  text_dialog_size(text, fixed_pitch, save, w, h);
  std::unique_ptr<FXFont> font;
  if (fixed_pitch)
    font.reset(new FXFont(window->getApp(), "consolas", save ? 9 : 8, save ? FXFont::Normal : FXFont::Light,
                          FXFont::Straight, FONTENCODING_DEFAULT, FXFont::NonExpanded));
  else
    font.reset(new FXFont(window->getApp(), "Arial", 9, FXFont::Normal, FXFont::Straight, FONTENCODING_DEFAULT,
                          FXFont::NonExpanded));
  font->create();
  // The dialog goes before the font it uses.
  FXDialogBox dialog(window->getApp(), title.c_str(), DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE, 0, 0, w, h, 10, 10, 10,
                     10, 4, 4);

  // The packer gives out room in the order of creation, so the button row takes the bottom edge
  // before the text frame fills what is left.
  FXHorizontalFrame* buttons = new FXHorizontalFrame(&dialog, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X);
  FXHorizontalFrame* frame = new FXHorizontalFrame(&dialog, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y,
                                                   0, 0, 0, 0, 0, 0, 0, 0);
  FXText* view = new FXText(frame, nullptr, 0, TEXT_READONLY | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  view->setMarginLeft(3);
  view->setMarginRight(3);
  view->setMarginTop(2);
  view->setMarginBottom(2);
  // The widget only borrows the font, which font keeps until the dialog has been destroyed.
  view->setFont(font.get());
  view->setText(text.c_str(), static_cast<FXint>(text.size()));
  const FXuint bstyle = FRAME_RAISED | FRAME_THICK | LAYOUT_RIGHT;
  if (two_buttons) {
    // The default button differs by kind: Return dismisses the dialog that offers a save, but
    // accepts the plain one.
    if (save) {
      new FXButton(buttons, " Dump to file ", nullptr, &dialog, FXDialogBox::ID_ACCEPT, bstyle);
      new FXButton(buttons, "  Dismiss  ", nullptr, &dialog, FXDialogBox::ID_CANCEL,
                   bstyle | BUTTON_DEFAULT | BUTTON_INITIAL);
    } else {
      new FXButton(buttons, "Cancel", nullptr, &dialog, FXDialogBox::ID_CANCEL, bstyle);
      new FXButton(buttons, "  Ok  ", nullptr, &dialog, FXDialogBox::ID_ACCEPT,
                   bstyle | BUTTON_DEFAULT | BUTTON_INITIAL);
    }
  } else {
    FXButton* ok = new FXButton(buttons, "&Ok", nullptr, &dialog, FXDialogBox::ID_ACCEPT,
                                FRAME_RAISED | FRAME_THICK | LAYOUT_CENTER_X | BUTTON_DEFAULT | BUTTON_INITIAL);
    ok->setFocus();
  }
  return modal().run_modal(dialog, PLACEMENT_CURSOR);
}

}  // namespace

bool show_text_dialog(FXWindow* window, const std::string& title, const std::string& text, bool fixed_pitch,
                      bool two_buttons) {
  if (!window) return false;
  return run_text_dialog(window, title, text, fixed_pitch, two_buttons, text_dialog_kind::plain) != 0;
}

// With one button the result is whether it was pressed, and save is never called. With two
// buttons, dismissing counts as success, and false means that no window was given or that the file
// dialog gave no file.
bool show_text_dialog_with_save(FXWindow* window, const std::string& title, const std::string& text, bool fixed_pitch,
                                bool two_buttons, const std::function<void(const std::string& path)>& save) {
  if (!window) return false;
  FXuint answer = run_text_dialog(window, title, text, fixed_pitch, two_buttons, text_dialog_kind::with_save);
  if (!two_buttons) return answer != 0;
  if (!answer) return true;  // dismissed or closed
  std::string file, folder = ".";
  if (!run_file_dialog(file, folder, window, false, "Save File")) return false;
  // Runs only after a path was chosen; an empty function is skipped and the result is still true.
  if (save) save(file);
  return true;
}

// An accepted empty field returns true with empty text, so the result is what tells acceptance
// from cancelling.
bool ask_text(std::string& text, FXWindow* window, const std::string& title, const std::string& label) {
  text.clear();
  if (!window) return false;
  std::unique_ptr<FXDialogBox> dialog(make_question_dialog(window, title, 400, 90));
  FXHorizontalFrame* row = new FXHorizontalFrame(dialog.get(), LAYOUT_FILL_X);
  new FXLabel(row, dialog->tr(label.c_str()), nullptr, JUSTIFY_LEFT);
  FXTextField* field = new FXTextField(row, 20, nullptr, 0, TEXTFIELD_NORMAL);
  add_accept_cancel(dialog.get(), dialog.get());
  if (!modal().run_modal(*dialog, PLACEMENT_CURSOR)) return false;
  // The field belongs to the dialog, so it is read before the dialog is deleted on return.
  text = field->getText().text();
  return true;
}

// Returns the label picked and the number tied to it. values is used only when it has as many
// items as entries; otherwise the number is the position, so picking the second entry gives 1.
bool ask_choice(std::string& text, long64& value, FXWindow* window, const std::string& title, const std::string& label,
                const std::vector<std::string>& entries, const std::vector<long64>& values) {
  text.clear();
  value = 0;
  if (!window || entries.empty()) return false;
  std::unique_ptr<FXDialogBox> dialog(make_question_dialog(window, title, 400, 90));
  FXHorizontalFrame* row = new FXHorizontalFrame(dialog.get(), LAYOUT_FILL_X);
  new FXLabel(row, label.c_str(), nullptr, JUSTIFY_LEFT | LAYOUT_FIX_WIDTH, 0, 0, 100, 0);
  FXComboBox* combo = new FXComboBox(row, 20, nullptr, 0,
                                     COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | LAYOUT_FIX_WIDTH, 0, 0, 260, 0);
  // The item data carries the value itself (pointer-sized, so 64 bits here).
  const bool own_values = values.size() == entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    long64 v = own_values ? values[i] : static_cast<long64>(i);
    combo->appendItem(entries[i].c_str(), reinterpret_cast<void*>(static_cast<FXival>(v)));
  }
  combo->setNumVisible(static_cast<FXint>(entries.size()));
  add_accept_cancel(dialog.get(), dialog.get());
  if (!modal().run_modal(*dialog, PLACEMENT_CURSOR)) return false;
  text = combo->getText().text();
  FXint current = combo->getCurrentItem();
  // A negative index means no current item, and value then keeps the 0 set at the start.
  if (current >= 0) value = static_cast<long64>(reinterpret_cast<FXival>(combo->getItemData(current)));
  return true;
}

// initial_option outside the list is ignored. index receives the position of the picked option,
// and on cancelling text is empty and index is 0.
bool ask_text_and_option(std::string& text, long64& index, FXWindow* window, const std::string& title,
                         const std::string& label, const std::string& initial_text, FXint initial_option,
                         const std::vector<std::string>& options) {
  text.clear();
  index = 0;
  if (!window || options.empty()) return false;
  std::unique_ptr<FXDialogBox> dialog(make_question_dialog(window, title, 400, 120));
  FXHorizontalFrame* row = new FXHorizontalFrame(dialog.get(), LAYOUT_FILL_X);
  new FXLabel(row, dialog->tr(label.c_str()), nullptr, JUSTIFY_LEFT);
  // Return in the field accepts, as it does elsewhere in the dialog.
  FXTextField* field =
      new FXTextField(row, 20, dialog.get(), FXDialogBox::ID_ACCEPT, TEXTFIELD_NORMAL | TEXTFIELD_ENTER_ONLY);
  field->setText(initial_text.c_str());
  FXHorizontalFrame* row2 = new FXHorizontalFrame(dialog.get(), LAYOUT_FILL_X);
  new FXLabel(row2, "Option", nullptr, JUSTIFY_LEFT);
  FXComboBox* combo = new FXComboBox(row2, 18, nullptr, 0, FRAME_SUNKEN | FRAME_THICK);
  combo->setEditable(FALSE);
  for (size_t i = 0; i < options.size(); ++i)
    combo->appendItem(options[i].c_str(), reinterpret_cast<void*>(static_cast<FXival>(i)));
  combo->setNumVisible(static_cast<FXint>(options.size()));
  // The toolkit asserts on an index outside the list: keep it inside.
  if (initial_option >= 0 && initial_option < static_cast<FXint>(options.size())) combo->setCurrentItem(initial_option);
  add_accept_cancel(dialog.get(), dialog.get());
  if (!modal().run_modal(*dialog, PLACEMENT_CURSOR)) return false;
  text = field->getText().text();
  FXint current = combo->getCurrentItem();
  if (current >= 0) index = current;
  return true;
}

// On acceptance texts holds one item for each prompt, in the same order, with empty fields kept as
// empty strings, so an index into prompts also fits texts.
bool ask_fields(std::vector<std::string>& texts, FXWindow* window, const std::string& title,
                const std::vector<std::string>& prompts) {
  texts.clear();
  if (!window || prompts.empty()) return false;
  // Three prompts give 3 * 40 + 40 = 160 pixels. The count is capped before the cast and the
  // product, which therefore cannot overflow.
  FXint height = static_cast<FXint>(prompts.size() > 1000 ? 1000 : prompts.size()) * 40 + 40;
  std::unique_ptr<FXDialogBox> dialog(make_question_dialog(window, title, 300, height));
  std::vector<FXTextField*> fields;
  for (const std::string& prompt : prompts) {
    FXHorizontalFrame* row = new FXHorizontalFrame(dialog.get(), LAYOUT_FILL_X);
    new FXLabel(row, dialog->tr(prompt.c_str()), nullptr, JUSTIFY_LEFT);
    fields.push_back(new FXTextField(row, 20, nullptr, 0, TEXTFIELD_NORMAL));
  }
  add_accept_cancel(dialog.get(), dialog.get());
  bool accepted = modal().run_modal(*dialog, PLACEMENT_CURSOR) != 0;
  if (accepted)
    for (FXTextField* f : fields) texts.push_back(f->getText().text());
  return accepted;
}

// Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". False means a null
// widget or no text.
bool get_text_with_crlf(std::string& text, FXText* widget) {
  text.clear();
  if (!widget) return false;
  FXString content = widget->getText();
  const char* p = content.text();
  for (FXint i = 0; i < content.length(); ++i) {
    if (p[i] == '\n') text += '\r';
    text += p[i];
  }
  return !text.empty();
}

// Walks first and its later siblings, taking each item before its children, so the result follows
// the order of the tree from top to bottom. Children are searched even when their parent is not
// selected.
void collect_selected_tree_items(std::vector<FXTreeItem*>& items, FXTreeItem* first, bool clear) {
  if (!first) return;
  if (clear) items.clear();
  for (FXTreeItem* item = first; item; item = item->getNext()) {
    if (item->isSelected()) items.push_back(item);
    // Passes false for clear, since clearing again would drop what was found so far; an item
    // without children passes null, which ends the recursion.
    collect_selected_tree_items(items, item->getFirst(), false);
  }
}

// The order runs from the item up to its root, so a caller that wants a path from the top must
// read it backwards. A null item gives an empty list.
void collect_tree_item_path(std::vector<FXTreeItem*>& items, FXTreeItem* item) {
  items.clear();
  for (; item; item = item->getParent()) items.push_back(item);
}

FXint visible_row_count(FXText* widget, bool exclude_partial) {
  if (!widget || !widget->getFont()) return 0;
  return rows_that_fit(widget->getHeight(), widget->getFont()->getFontHeight(), exclude_partial);
}

FXint visible_column_count(FXText* widget) {
  if (!widget || !widget->getFont()) return 0;
  FXint w = widget->getFont()->getFontWidth();
  // A font width of zero gives no columns instead of a division by zero.
  return w > 0 ? widget->getWidth() / w : 0;
}

// When the chain resolves, paths stays as given. Otherwise the list is replaced by what the call
// put into fuller, so after false the caller holds a different list from the one it passed.
bool resolve_vmdk_list(std::ostream& log, std::vector<std::wstring>& paths) {
  if (paths.empty()) return false;
  std::vector<std::wstring> fuller;
  if (vmdk_resolve_chain_list(paths, log, fuller)) return true;
  paths = fuller;
  return false;
}

}  // namespace jx_fox

// Stands outside the namespace, hence the qualified names. Messages that the map does not list go
// on to FXFileDialog, named as the base in FXIMPLEMENT; without this entry Return and the accept
// button would do nothing.
FXDEFMAP(jx_fox::typed_name_dialog)
typed_name_dialog_map[] = {
    FXMAPFUNC(SEL_COMMAND, jx_fox::typed_name_dialog::ID_TYPED_NAME, jx_fox::typed_name_dialog::on_typed_name),
};
FXIMPLEMENT(jx_fox::typed_name_dialog, FXFileDialog, typed_name_dialog_map, ARRAYNUMBER(typed_name_dialog_map))
