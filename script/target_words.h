// The words of the walker script that a search target of the walker tab
// becomes, and the walker's own check of words applied to them: a row the
// walker would refuse is refused when it is added, and a script it would
// refuse is never written.
#pragma once

#include <string>

#include "util/jx_types.h"
#include "walk/target_item.h"

// Why value cannot be an item of a target list; empty when it can. An item
// that needs them goes between double quotes (list_item_text): the script
// carries the item's text as the walker's reader of script words carries a
// quoted word (script_word_fault), and an item cannot begin with a blank or
// a tab (unquoted, the walker trims it; quoted, a double quote stands
// before it).
std::string list_item_fault(const std::string& value);

// A target list's item as the script writes it: between double quotes, a
// quote inside doubled, when it holds a list separator or a double quote or
// ends in a blank or a tab (the walker trims unquoted items); else as it is.
std::string list_item_text(const std::string& value, bool& quoted);

// The walker option a target goes under and its item: the text the target
// was built from for a name, path or folder (the walker builds the same
// target from it), the entry number (and ":" and the stream) for an inode,
// the signature word. False for a target no option carries (a stream).
bool target_words(const target_item& target, std::string& option, std::string& item);

// Why brimlock32 would refuse the words of script_text, as its own check of
// words finds it: each fault a line, without a line end after the last;
// empty when it takes them.
std::string walker_word_faults(const std::string& script_text);

// Why a row of the tab cannot become words of a script, as a message that
// names the row ("the search target [...] ..."); empty when it can.
std::string target_row_fault(const target_item& target);

// A typed extension text (option "-filter_ext"), before it loses its dots:
// the message of the walker's refusal, or empty.
std::string typed_extension_fault(const std::string& text);

// A typed inode or folder-inode text (option "-filter_inode" or
// "-filter_dir_inode"): one record number as the walker reads it,
// optionally with ":" and a stream, blanks around it taken off as the
// walker takes them off an item (the script writes the number alone).
// number gets the record number, item the text without those blanks; the
// message of the refusal, or empty.
std::string typed_inode_fault(const char* option, const std::string& text, ulong64& number, std::string& item);
