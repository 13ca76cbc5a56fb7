// The program's modal dialogs (files, folders, typed values, choices, long
// texts), plus the small helpers for the directory tree and for dropped text.
// Every dialog runs through the modal layer of jx_modal.h.
#pragma once

#include <fx.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "util/jx_types.h"

namespace jx_fox {

// --- display-free rules --------------------------------------------------

// Lines (LF count + 1) and the most characters between two LFs.
void count_text_lines_and_width(const std::string& text, size_t& lines, size_t& width);

// Pixel size of the text dialogs: show_text_dialog (with_save false) and
// show_text_dialog_with_save (with_save true).
void text_dialog_size(const std::string& text, bool fixed_pitch, bool with_save, FX::FXint& width, FX::FXint& height);

// Turns dropped text into one local path. A "file://" location (empty host or
// "localhost") is cut at the end of its line, percent-decoded and must give an
// absolute path; other text must already be an absolute path. Anything else
// is refused: false, with the reason in why when given.
bool add_dropped_path(std::vector<std::wstring>& paths, const std::string& text, std::string* why = nullptr);

// The folder part of a chosen file name as the file dialogs keep it: the
// name up to its last "/", the whole name without one; empty when that "/"
// is the first character (the caller then takes the dialog's directory).
std::string folder_of_chosen_file(const std::string& name);

// What a file dialog hands back is the text typed into its name field,
// never a form of it simplified as text (a ".." after a link is the link's
// parent, which only the kernel knows). The path of a typed name: an
// absolute one as it is, "~" or one beginning "~/" in the home folder (as
// shells and the toolkit read it), any other in the dialog's folder
// (folder + "/" + typed); empty when nothing was typed.
std::string typed_path(const std::string& folder, const std::string& typed, const std::string& home);
// The home folder as the toolkit reads it.
std::string home_folder();
// The path a file dialog's name field stands for: typed_path of the text,
// except that in a folder dialog (select_mode SELECTFILE_DIRECTORY) an
// empty name is the folder shown. Both the dialog's answer to Return or
// Accept and the name it hands back are this path.
std::string chosen_path(const std::string& folder, const std::string& typed, const std::string& home,
                        FX::FXuint select_mode);

// What a file dialog does with the path of a name typed and Return (or
// Accept), each question asked of the kernel on the path as it is: in a
// folder dialog a folder is taken; elsewhere a folder is entered, and a
// name is taken when its folder is there (to save to) or when it is there
// itself (to open, select_mode SELECTFILE_EXISTING or a multiple one).
// Anything else is refused (the dialog stays, the name selected).
enum class typed_name_answer { take, enter_folder, refuse };
typed_name_answer answer_typed_name(const std::string& path, FX::FXuint select_mode);
// The names a field of several holds: each one written in double quotes
// ("a" "b", as the dialog puts the files picked in its list), or the whole
// text as one name when it holds no double quote. Nothing else is taken
// away from a name.
void split_typed_names(const std::string& text, std::vector<std::string>& names);

// Rows that fit: height / font height, one less when a partial row is
// excluded (and the result is above 0). Columns: width / font width.
FX::FXint rows_that_fit(FX::FXint height, FX::FXint font_height, bool exclude_partial);

// --- dialogs --------------------------------------------------------------

// The field of a file dialog the user types the file's name into (what the
// dialogs below hand back is read from it).
FX::FXTextField* file_name_field(FX::FXFileDialog& dialog);

bool run_file_dialog(std::string& file, std::string& folder, FX::FXWindow* owner, bool open,
                     const char* title = nullptr, const char* patterns = nullptr, bool directory = false);
bool run_multi_open_dialog(std::vector<std::string>& names, std::string& folder, FX::FXWindow* owner, bool multiple,
                           const char* title = nullptr, const char* patterns = nullptr);
bool run_multi_open_dialog_wide(std::vector<std::wstring>& names, std::string& folder, FX::FXWindow* owner,
                                bool multiple, const char* title = nullptr, const char* patterns = nullptr);

bool show_text_dialog(FX::FXWindow* window, const std::string& title, const std::string& text, bool fixed_pitch,
                      bool two_buttons);
// The text with " Dump to file " beside Dismiss (two_buttons): the file
// dialog's chosen path is handed to save, which writes it (the dialogs write
// no file). False when the file dialog was cancelled.
bool show_text_dialog_with_save(FX::FXWindow* window, const std::string& title, const std::string& text,
                                bool fixed_pitch, bool two_buttons,
                                const std::function<void(const std::string& path)>& save);

bool ask_text(std::string& text, FX::FXWindow* window, const std::string& title, const std::string& label);
bool ask_choice(std::string& text, long64& value, FX::FXWindow* window, const std::string& title,
                const std::string& label, const std::vector<std::string>& entries, const std::vector<long64>& values);
bool ask_text_and_option(std::string& text, long64& index, FX::FXWindow* window, const std::string& title,
                         const std::string& label, const std::string& initial_text, FX::FXint initial_option,
                         const std::vector<std::string>& options);
bool ask_fields(std::vector<std::string>& texts, FX::FXWindow* window, const std::string& title,
                const std::vector<std::string>& prompts);

// The widget's text with CR inserted before every LF; true when not empty.
bool get_text_with_crlf(std::string& text, FX::FXText* widget);

// --- tree and text widgets ------------------------------------------------

void collect_selected_tree_items(std::vector<FX::FXTreeItem*>& items, FX::FXTreeItem* first, bool clear);
void collect_tree_item_path(std::vector<FX::FXTreeItem*>& items, FX::FXTreeItem* item);
FX::FXint visible_row_count(FX::FXText* widget, bool exclude_partial);
FX::FXint visible_column_count(FX::FXText* widget);

// Resolves the chain of the listed VMDK files (read-only); when that fails,
// paths becomes the fuller list the resolver found (given files and the
// parents it met) and the result is false. Messages go to log.
bool resolve_vmdk_list(std::ostream& log, std::vector<std::wstring>& paths);

}  // namespace jx_fox
