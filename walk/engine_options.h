// The walking engine driven by an option list: the command-line entry.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"
#include "walk/mft_entries_ctx.h"
#include "walk/walker_word_table.h"

// Resets ctx, merges a "-script" file, takes the hash options, runs the
// common option parser and then the engine's. 0, -1, -2 (fewer than two
// items, or the common parser refused) or -3 (no input source). On 0 the
// list holds what no parser took. With defer_source_check the input source
// is taken but not checked (nor a "-partition" volume validated): the
// caller looks at the words left first, then calls ctx.check_input_source.
// The outputs are the caller's either way: the words' paths open and make
// nothing here; the outputs, their folders and the copy folder are made
// beneath held folders when the run opens them.
// handed, when given, holds the lists the word check read whose words the
// caller left out of list: they are moved into the context's.
int run_from_command_line(mft_entries_ctx& ctx, std::vector<std::string>& list, const std::string& text_one,
                          const std::string& text_two, const std::string& source_type, bool defer_source_check = false,
                          std::vector<handed_value>* handed = nullptr);

// Most text a "-script" may hold, and most words it may give: far more
// than any run needs (a list of 200,000 inode targets takes 1.3 MB), and a
// stop for what is no script (an endless pipe, a device).
const ulong64 SCRIPT_TEXT_MAXIMUM = 16ull << 20;
const uint32 SCRIPT_WORDS_MAXIMUM = 65536;

// One word of an option script and the line (from 1) it stands on.
struct script_word {
  std::string text;
  uint32 line = 0;
};

// The words of the option script at path, a line at a time: every line is
// read, whatever ends it (LF, CR LF, CR, a mix, nothing after the last) and
// however long it is; a UTF-8 byte-order mark at its start is skipped;
// empty lines and lines that begin with "//" add nothing; a word in double
// quotes is the bytes between them as they stand, as a shell passes a
// quoted argument (see split_script_line). Any file that
// reads is taken, pipes and devices included, a piece at a time, and only
// the words are kept. False, with why ("no such file", "a folder, not a
// file", "empty", "holds no options", "larger than 16 MiB", "more than
// 65536 words", "not text", "the double quote that opens a word is never
// closed", or the system's reason it cannot be read) and line, the line
// the fault stands on (0 for a fault of the whole file); words then holds
// the words read before the fault (a line whose quote is never closed
// split as far as it goes), never to be run, only to know which files the
// script names. A run that holds its inputs (input_files) reads the
// script it holds, opened once.
bool read_option_script(const std::wstring& path, std::vector<script_word>& words, std::string& why, uint32& line);
// The words of a script's text, as read_option_script reads them from its
// file, with the same limits; false, with why (and the line), where it
// would refuse them.
bool option_script_words(const std::string& text, std::vector<script_word>& words, std::string& why);
// Why text cannot be one word of a script line that read_option_script
// gives back byte for byte: written between double quotes (quoted), else
// standing alone. Empty when it can. No word carries a line break (a CR or
// LF ends the line) or a zero byte (a script is text); a quoted word ends
// at a double quote that a blank (a space, tab, vertical tab or form feed)
// follows; a word alone ends at any blank, is read as quoted when it opens
// with a double quote, and is no word when empty. The reason names the
// bytes: "a line break", "a zero byte", "a double quote before a blank"
// (or "a tab", "a vertical tab", "a form feed"), "a blank" (or the others),
// "a double quote at its start", "nothing".
std::string script_word_fault(const std::string& text, bool quoted);

// Whether the entry holds a stream named name, as the walk compares names
// (mft_entries_ctx::m_name_fold).
bool entry_has_stream(mft_entries_ctx& ctx, ulong64 entry, const std::wstring& name);

// Whether word (lower case) is one of the "-filter_sig" signature words.
bool is_signature_word(const std::wstring& word);
