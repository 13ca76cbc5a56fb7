/*
 * Checks cmd_params from construction through reset, copying and assignment, then the services
 * built on its settings: the debug log, notifications, message streams and path aliases. The reset
 * and copy tests first run fill_non_defaults, so a member that was kept can be told from one that
 * went back to its default. The log tests open a file in a new temporary directory, write through
 * the object and compare the whole text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"
#include "tests/support/test_guard.h"
#include "util/cmd_params.h"

namespace {

// Sets every member that has a non-default value worth checking.
void fill_non_defaults(cmd_params& p) {
  p.m_command_line = "walker -csv";
  p.m_program_name = "walker";
  p.m_entry_text = "e1";
  p.m_out_file = "out.csv";
  p.m_out_dir = "/tmp/o";
  p.m_username = "u";
  p.m_hostname = "h";
  p.m_source_type = "NTFS$MFT";
  p.m_entry_text2 = "e2";
  p.m_extra_text = "x";
  p.m_alias_paths["c:\\a"] = "/a";
  p.m_aliases["k"] = "v";
  p.m_text_list_1 = {"1"};
  p.m_text_list_2 = {"2"};
  p.m_date_format = "mm/dd/yyyy";
  p.m_time_format = "hh:mm:ss";
  // Parses the two format members set just above, so it has to come after them.
  p.m_date_time_format.parse(p.m_date_format, p.m_time_format, false);
  p.m_sep_char = ',';
  p.m_sep_replacement = ' ';
  p.m_separator = ",";
  p.m_no_whitespace = true;
  p.m_pad_fields = false;
  p.m_hex_numbers = false;
  p.m_quoted_csv_fields = true;
  p.m_extra_count = 3;
  p.m_vmdk_files = {L"a.vmdk"};
  // This is 2 to the power 32. Cut to 32 bits it would become 0, which is also the default, so the
  // copy test would notice a narrowed member.
  p.m_volume_offset = 0x100000000ull;
  p.m_gzip = true;
  p.m_threads = 4;
  p.m_row_sink_on = true;
  // The cast address only serves as a non-null value. The tests compare the member with nullptr
  // and don't call through it.
  p.m_row_sink = reinterpret_cast<row_sink*>(&p);
  p.m_cpuinst = 2;
  p.m_notify_on = true;
  p.m_extra_word_3 = 7;
  p.m_file_info.m_path = "current";
  p.m_file_info.m_size = 9;
  p.m_xml = true;
  p.m_progress = false;
  p.m_header_pending = false;
  p.m_run_value = 5;
  p.m_run_text_1 = "r1";
  p.m_run_text_2 = "r2";
  p.m_run_text_3 = "r3";
  p.m_scan_position = 99;
  p.m_bytes_exported = 77;
  p.m_columns.push_back(jx_variant_lite(std::string("Name"), 8));
  p.m_run_text_4 = "r4";
  p.m_signal = "sig";
  p.m_filters.resize(2);
  p.m_enum_dir = "/e";
  p.m_os_version_major = 10;
  p.m_start_window.m_valid = true;
  p.m_start_window.m_filetime = 1234;
}

}  // namespace

TEST(CmdParams, Defaults) {
  cmd_params p(0x1D0000000000000ull, true);
  EXPECT_EQ(p.m_start_time, 0x1D0000000000000ull);
  ASSERT_NE(p.m_messages, nullptr);
  struct text_row {
    const std::string& value;
    const char* expected;
  };
  const text_row texts[] = {
      {p.m_date_format, "yyyy-mm-dd"}, {p.m_time_format, "hh:mm:ss.xxx"},
      {p.m_separator, " | "},          {p.m_command_line, ""},
      {p.m_source_type, ""},           {p.m_debug_log_path, ""},
  };
  // std::string is compared with a C string here, so the contents are compared and not the
  // pointers.
  for (const text_row& r : texts) EXPECT_EQ(r.value, r.expected);
  EXPECT_TRUE(p.m_date_time_format.is_unset());
  EXPECT_EQ(p.m_date_time_format.m_min_year, 1900);
  EXPECT_EQ(p.m_date_time_format.m_max_year, 2600);
  EXPECT_EQ(p.m_sep_char, '|');
  EXPECT_EQ(p.m_sep_replacement, ';');
  struct flag_row {
    bool value;
    bool expected;
    const char* name;
  };
  const flag_row flags[] = {
      {p.m_no_whitespace, false, "no_whitespace"},
      {p.m_pad_fields, true, "pad_fields"},
      {p.m_hex_numbers, true, "hex_numbers"},
      {p.m_quoted_csv_fields, false, "quoted"},
      {p.m_extra_flag_1, false, "extra1"},
      {p.m_extra_flag_2, true, "extra2"},
      {p.m_compress, false, "compress"},
      {p.m_row_sink_on, false, "row_sink_on"},
      {p.m_notify_on, false, "notify_on"},
      {p.m_xml, false, "xml"},
      {p.m_csv, false, "csv"},
      {p.m_verbose, true, "verbose"},
      {p.m_progress, true, "progress"},
      {p.m_row_newline, true, "row_newline"},
      {p.m_pair_datetime, false, "pair"},
      {p.m_header_pending, true, "header_pending"},
      {p.m_debug, false, "debug"},
      {p.m_profile, false, "profile"},
      {p.m_pipe, false, "pipe"},
      {p.m_start_window.m_valid, false, "window"},
  };
  // All rows share this one line, so the name is what tells which flag failed.
  for (const flag_row& r : flags) EXPECT_EQ(r.value, r.expected) << r.name;
  EXPECT_EQ(p.m_extra_count, 16u);
  EXPECT_EQ(p.m_cpuinst, 0xFFFFFFFFu);
  EXPECT_EQ(p.m_threads, 0);
  EXPECT_EQ(p.m_volume_offset, 0u);
  EXPECT_EQ(p.m_row_sink, nullptr);
  EXPECT_EQ(p.m_debug_log, nullptr);
  EXPECT_EQ(p.m_debug_level, 0);
  // The second constructor argument decides whether the object gets a message buffer.
  cmd_params quiet(0, false);
  EXPECT_EQ(quiet.m_messages, nullptr);
}

TEST(CmdParams, ResetKeepsRunStateAndStartTime) {
  cmd_params p(42, true);
  fill_non_defaults(p);
  *p.m_messages << "msg";
  // reset puts the settings back but keeps most of the run state: the run value, the first two run
  // texts, the counters and the message text survive. m_run_text_4 and m_file_info are cleared
  // along with the settings.
  p.reset();
  EXPECT_EQ(p.m_start_time, 42u);
  EXPECT_EQ(p.m_run_value, 5u);
  EXPECT_EQ(p.m_run_text_1, "r1");
  EXPECT_EQ(p.m_run_text_2, "r2");
  EXPECT_EQ(p.m_scan_position, 99u);
  EXPECT_EQ(p.m_bytes_exported, 77u);
  EXPECT_EQ(p.m_messages->str(), "msg");
  EXPECT_EQ(p.m_run_text_4, "");
  EXPECT_EQ(p.m_file_info.m_path, "");
  EXPECT_EQ(p.m_date_format, "yyyy-mm-dd");
  EXPECT_TRUE(p.m_date_time_format.is_unset());
  EXPECT_EQ(p.m_volume_offset, 0u);
  EXPECT_TRUE(p.m_filters.empty());
  EXPECT_EQ(p.m_extra_word_3, 0u);
  // The second step clears what reset kept. The message buffer itself stays in place and is only
  // emptied, so m_messages can still be used afterwards.
  p.reset_run_state();
  EXPECT_EQ(p.m_run_value, 0u);
  EXPECT_EQ(p.m_run_text_1, "");
  EXPECT_EQ(p.m_scan_position, 0u);
  EXPECT_EQ(p.m_messages->str(), "");
}

TEST(CmdParams, CopyTakesTheMarkedMembers) {
  cmd_params src(42, true);
  fill_non_defaults(src);
  cmd_params copy(src);
  for (const cmd_params* c : {&copy}) {
    EXPECT_EQ(c->m_start_time, 42u);
    EXPECT_EQ(c->m_command_line, "walker -csv");
    EXPECT_EQ(c->m_alias_paths.size(), 1u);
    EXPECT_EQ(c->m_date_format, "mm/dd/yyyy");
    // Compared with the source and not with a literal, because the flags are worked out by parse
    // from the format texts.
    EXPECT_EQ(c->m_date_time_format.m_date_flags, src.m_date_time_format.m_date_flags);
    EXPECT_EQ(c->m_separator, ",");
    EXPECT_EQ(c->m_sep_char, ',');
    EXPECT_FALSE(c->m_pad_fields);
    EXPECT_EQ(c->m_volume_offset, 0x100000000ull);
    EXPECT_TRUE(c->m_row_sink_on);
    EXPECT_TRUE(c->m_xml);
    EXPECT_FALSE(c->m_progress);
    EXPECT_EQ(c->m_run_value, 5u);
    EXPECT_EQ(c->m_run_text_1, "r1");
    EXPECT_EQ(c->m_run_text_4, "r4");
    EXPECT_EQ(c->m_columns.size(), 1u);
    EXPECT_EQ(c->m_filters.size(), 2u);
    EXPECT_EQ(c->m_os_version_major, 10u);
    EXPECT_TRUE(c->m_start_window.m_valid);
    EXPECT_EQ(c->m_start_window.m_filetime, 1234u);
    // Not copied:
    EXPECT_FALSE(c->m_quoted_csv_fields);
    EXPECT_EQ(c->m_threads, 0);
    EXPECT_EQ(c->m_row_sink, nullptr);
    EXPECT_EQ(c->m_extra_word_3, 0u);
    EXPECT_EQ(c->m_file_info.m_path, "");
    EXPECT_EQ(c->m_run_text_2, "");
    EXPECT_EQ(c->m_run_text_3, "");
    EXPECT_EQ(c->m_scan_position, 0u);
    EXPECT_EQ(c->m_bytes_exported, 0u);
  }
  ASSERT_NE(copy.m_messages, nullptr);
  // The copy has a buffer of its own, so messages written to one object don't show up in the
  // other.
  EXPECT_NE(copy.m_messages, src.m_messages);
  // Built with a message buffer on purpose: after assign the member is null, so code that calls
  // assign directly can't count on m_messages.
  cmd_params assigned(0, true);
  assigned.assign(src);
  EXPECT_EQ(assigned.m_messages, nullptr);  // assign alone gives no message buffer
  EXPECT_EQ(assigned.m_command_line, "walker -csv");
  cmd_params& self = src;
  // An ordinary copy drops m_threads and m_run_text_2. Both must survive here, so self-assignment
  // has to leave the object as it is.
  src = self;
  EXPECT_EQ(src.m_threads, 4);
  EXPECT_EQ(src.m_run_text_2, "r2");
}

TEST(CmdParams, CsvSeparatorRule) {
  // The field caller is what the argument string must hold after the call, since set_csv_separator
  // may change it. The fields c and r are the expected separator character and its replacement
  // inside fields.
  struct row {
    const char* sep;
    bool semicolon;
    bool quoted;
    const char* separator;
    char c;
    char r;
    const char* caller;
  };
  // "TAB" becomes a real tab and the caller's string turns into "tab". A comma separator has
  // commas in fields replaced by a space, or by ';' when the semicolon flag is set. With quoted
  // fields the text is taken as it stands: "TAB" stays "TAB" and both characters are 0.
  const row rows[] = {
      {"TAB", false, false, "\t", 0, 0, "tab"},      {"\\t", false, false, "\t", 0, 0, "\\t"},
      {" , ", false, false, " , ", ',', ' ', " , "}, {",", true, false, ",", ',', ';', ","},
      {" | ", false, false, " | ", '|', ';', " | "}, {";", false, false, ";", 0, 0, ";"},
      {"TAB", false, true, "TAB", 0, 0, "TAB"},
  };
  for (const row& r : rows) {
    cmd_params p(0, false);
    p.m_quoted_csv_fields = r.quoted;
    // A named string is needed so that the change made to the argument can be checked after the
    // call.
    std::string s = r.sep;
    p.set_csv_separator(s, r.semicolon);
    EXPECT_EQ(p.m_separator, r.separator) << r.sep;
    EXPECT_EQ(p.m_sep_char, r.c) << r.sep;
    EXPECT_EQ(p.m_sep_replacement, r.r) << r.sep;
    EXPECT_EQ(s, r.caller) << r.sep;
  }
}

TEST(DebugLog, LinesAndLevels) {
  std::string dir = nesk_test::make_temp_dir("nesk_log");
  std::string path = dir + "/diag.txt";
  cmd_params p(0, true);
  p.debug_text("silent");  // off: nothing, nowhere
  // Has to be set before the log is opened, because opening writes the command line as the first
  // log line.
  p.m_command_line = "walker -diags x";
  ASSERT_TRUE(nesk_test::open_log(p, path));
  // Level 2 lets "level2" through and holds back "level3".
  p.m_debug_level = 2;
  // These three calls add a single bare "->" line to the expected log; the text given with a null
  // object appears nowhere.
  p.debug_text("");
  debug_text_checked(&p, "");
  debug_text_checked(nullptr, "x");
  p.debug_text_level(2, "level2");
  p.debug_text_level(3, "level3");
  debug_printf_framed(&p, "P", "S", "v=%d", 5);
  // The percent sign arrives as an argument, so it is logged as it stands.
  debug_printf(&p, "%s", "100% sure");
  // With both further numbers zero only the first is printed. The next call prints all three, as
  // 0x10/0x200 [3], and a null title writes nothing.
  p.debug_hex_pair("pair", 0x10, 0, 0);
  p.debug_hex_pair("pair", 0x10, 0x200, 3);
  p.debug_hex_pair(nullptr, 1, 1, 1);
  p.debug_replaced("a-b-c", "-", "+");
  // An empty search text matches nothing, so the text is logged unchanged.
  p.debug_replaced("abc", "", "+");
  // Items are joined with "; " and an empty item keeps its place, which gives "a; ; b".
  p.debug_list({"a", "", "b"});
  // The program name and the option are logged bare, while the other two arguments are put in
  // quotes, even "file", which has no space.
  p.debug_command_line({"prog", "-x", "two words", "file"});
  EXPECT_EQ(nesk_test::file_contents(path),
            "->walker -diags x\n->\n->level2\n->P : v=5: S\n->100% sure\n->pair: 0x10\n->pair: 0x10/0x200 [3]\n"
            "->a+b+c\n->abc\n->a; ; b\n->prog -x \"two words\" \"file\"\n");
  // A copy appends to the same log, so nothing of the source's is lost.
  {
    // Copying opens the log again and so writes the command line once more before "from copy". The
    // inner scope ends the copy before the source writes its next line, which shows that the
    // source's log outlives it.
    cmd_params copy(p);
    EXPECT_TRUE(copy.m_debug);
    EXPECT_EQ(copy.m_debug_level, 2);
    copy.debug_text("from copy");
  }
  p.debug_text("after copy");
  std::string all = nesk_test::file_contents(path);
  // The very first line is still at position 0, so the copy did not truncate the file.
  EXPECT_EQ(all.find("->walker -diags x\n"), 0u);
  EXPECT_NE(all.find("->a; ; b\n->prog -x \"two words\" \"file\"\n->walker -diags x\n->from copy\n->after copy\n"),
            std::string::npos);
  // Reopening keeps what the log holds and writes the command line again.
  ASSERT_TRUE(nesk_test::open_log(p, path));
  EXPECT_EQ(nesk_test::file_contents(path), all + "->walker -diags x\n");
  p.close_debug_log();
  p.debug_text("off");
  EXPECT_EQ(nesk_test::file_contents(path), all + "->walker -diags x\n");
  // A failed open also clears the stored path, so m_debug_log_path doesn't name a log that isn't
  // there.
  EXPECT_FALSE(nesk_test::open_log(p, dir + "/no/such/dir/log"));
  EXPECT_EQ(p.m_debug_log_path, "");
  cmd_params without(0, false);
  cmd_params copy2(without);
  EXPECT_EQ(copy2.m_debug_level, 0);
}

TEST(DebugLog, HexDump) {
  std::string dir = nesk_test::make_temp_dir("nesk_log");
  std::string path = dir + "/hex.txt";
  cmd_params p(0, false);
  p.m_command_line = "c";
  ASSERT_TRUE(nesk_test::open_log(p, path));
  byte data[32];
  for (int i = 0; i < 32; ++i) data[i] = static_cast<byte>(0x41 + i);
  // 20 bytes are 0x14, the number in the heading. They fill one row of 16 and leave 4 for the
  // second, where the 12 absent bytes are padded with 3 blanks each, 36 in all, to keep the text
  // column aligned.
  p.debug_hex_dump(data, 20, 0x1000);
  std::string expected =
      "->c\n->[0x14]\n"
      "0x00001000 : 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n"
      "0x00001010 : 51 52 53 54 " +
      std::string(36, ' ') + "  QRST\n\n";
  EXPECT_EQ(nesk_test::file_contents(path), expected);
  p.debug_hex_dump(data, 32, 0);
  std::string all = nesk_test::file_contents(path);
  // When the length is a multiple of 16, a last row with only the end offset follows, here 0x20.
  EXPECT_NE(all.find("  QRSTUVWXYZ[\\]^_`\n0x00000020 : \n"), std::string::npos);
  p.debug_hex_dump(nullptr, 4, 0);
  p.debug_hex_dump_level(1, data, 4, 0);  // above the level: nothing
  EXPECT_EQ(nesk_test::file_contents(path), all);
}

TEST(CmdParams, NotificationsAndStreams) {
  struct seen {
    int calls = 0;
    std::string text;
    intptr_t arg = 0;
    ulong64 value = 0;
    bool file = false;
    int32 kind = 0;
  };
  // Static, so the callback can reach it without a capture and still convert to a plain function
  // pointer. It is reset on the next line because a static keeps its values if the test is
  // repeated in one process.
  static seen s;
  s = seen();
  cmd_params p(0, false);
  p.m_notify_callback = [](void*, const char* text, intptr_t arg, const void* value, const file_info* file,
                           const int32* kind) -> int32 {
    ++s.calls;
    s.text = text ? text : "";
    s.arg = arg;
    s.value = value ? *static_cast<const ulong64*>(value) : 0;
    s.file = file != nullptr;
    s.kind = kind ? *kind : 0;
    return 9;
  };
  EXPECT_EQ(p.notify_kind4(), -1);  // switched off
  p.m_notify_on = true;
  // Empty text gives -1, the same as when notifications are off, and the callback isn't called.
  // Otherwise the callback's own result, 9, is passed on.
  EXPECT_EQ(p.notify_value("", 1, 2), -1);
  EXPECT_EQ(s.calls, 0);
  EXPECT_EQ(p.notify_kind1("a", 3), 9);
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(p.notify_kind2("b", 3), 9);
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(p.notify_kind4(), 9);
  EXPECT_EQ(s.kind, 4);
  p.m_file_info.m_size = 5;
  EXPECT_EQ(p.notify_value("v", 7, 0x55), 9);
  EXPECT_EQ(s.value, 0x55u);
  EXPECT_TRUE(s.file);
  EXPECT_EQ(s.arg, 7);
  EXPECT_EQ(p.notify_value_w("w", L"x", 1), 9);

  p.messages_or_null() << "dropped";
  // Without a message buffer the scratch stream stands in. It comes back empty at each request, so
  // "old" is gone on the next line.
  p.messages_or_scratch() << "old";
  EXPECT_EQ(p.messages_or_scratch().str(), "");
  cmd_params m(0, true);
  m.messages_or_null() << "kept";
  EXPECT_EQ(m.m_messages->str(), "kept");
}

TEST(CmdParams, Aliases) {
  cmd_params p(0, false);
  std::string out;
  std::string text = "C:\\DATA\\f.txt";
  // The addresses are compared: with no alias found, the result is the input string itself and not
  // a copy in out. The result must therefore not outlive either string.
  EXPECT_EQ(&p.apply_aliases(out, text), &text);
  // The key is in lower case and still matches "C:\\DATA". Only the matched front part is
  // replaced; the rest keeps its backslash.
  p.m_alias_paths["c:\\data"] = "/mnt/x";
  EXPECT_EQ(p.apply_aliases(out, text), "/mnt/x\\f.txt");
  // An alias for the whole text wins over the path alias, which would match as well.
  p.m_aliases["c:\\data\\f.txt"] = "exact";
  EXPECT_EQ(p.apply_aliases(out, text), "exact");
  std::string other = "d:\\y";
  EXPECT_EQ(&p.apply_aliases(out, other), &other);
}
