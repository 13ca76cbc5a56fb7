/*
 * Checks how filter text becomes a list of path_filter entries and how paths are matched against
 * that list. Text goes through parse_filter_list, which lower-cases it, splits it and turns stars
 * and colons into flags. The entries then go to the matcher for a whole path or to the one for a
 * folder and a name. Further tests cover entries that compare file content, which need a reader,
 * and the time window held in cmd_params. The last test compares both matchers with the find
 * command on a real tree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "util/path_filters.h"

namespace {

typedef std::vector<path_filter> list_t;

// Takes the text by value because the parser lower-cases its argument in place.
list_t build(std::string text) {
  list_t list;
  parse_filter_list(list, text);
  return list;
}

// A compact picture of an entry: name, flags, stream.
std::wstring describe(const path_filter& e) {
  // A flag that is not set adds nothing, so an expected picture also states which flags must be
  // off.
  std::wstring s = L"[" + e.m_name + L"]";
  if (e.m_name_lead_star) s += L" lead";
  if (e.m_name_trail_star) s += L" trail";
  if (e.m_anchored) s += L" anchored";
  if (e.m_any_name) s += L" any";
  if (e.m_has_stream) s += L" :[" + e.m_stream + L"]";
  if (e.m_stream_lead_star) s += L" slead";
  if (e.m_stream_trail_star) s += L" strail";
  if (e.m_any_stream) s += L" sany";
  return s;
}

std::vector<std::wstring> describe_list(const list_t& list) {
  std::vector<std::wstring> out;
  for (const path_filter& e : list) out.push_back(describe(e));
  return out;
}

bool matches(const list_t& list, const std::wstring& path, bool split_stream) {
  bool could_not_open = false;
  const bool r = path_matches_filters_default(could_not_open, path, list, split_stream);
  // The filters used with this helper look at names only, so none may report a file that could not
  // be opened.
  EXPECT_FALSE(could_not_open) << std::string(path.begin(), path.end());
  return r;
}

bool matches_in_dir(const list_t& list, const std::wstring& dir, const std::wstring& name, bool split_stream) {
  // A fresh cmd_params and no file_info, so no time window takes part in the result.
  cmd_params params(0, false);
  bool could_not_open = false;
  return params.path_matches_filters_in_dir(could_not_open, dir, name, list, nullptr, split_stream);
}

TEST(PathFilters, BuildingLists) {
  struct build_case {
    std::string text;
    std::vector<std::wstring> want;
  };
  // Stars at the ends of a part become flags and a star inside is dropped, so "a*b" is the plain
  // name "ab". The first colon starts the stream part, which is why ":::" has an empty name and
  // the stream "::". A bare "*" item accepts any name, so the whole list shrinks to that one
  // entry. Items are trimmed and empty ones left out, but a text of only "|" is kept as a name.
  const build_case cases[] = {
      {"*.txt", {L"[.txt] lead"}},
      {"report*", {L"[report] trail"}},
      {"*temp*", {L"[temp] lead trail"}},
      {"a*b", {L"[ab]"}},
      {"/Windows/System32", {L"[/windows/system32] anchored"}},
      {"*:zone.identifier", {L"[*] any :[zone.identifier]"}},
      {"file.doc:*", {L"[file.doc] :[*] sany"}},
      {"a:*x*", {L"[a] :[x] slead strail"}},
      {"*.txt| report* ||", {L"[.txt] lead", L"[report] trail"}},
      // "," wins over "|" when both occur.
      {"a|b,c", {L"[a|b]", L"[c]"}},
      {"x|*|y", {L"[*] any"}},
      {"*:s|*", {L"[*] any"}},
      // Stars and colons only.
      {"**", {L"[] lead trail"}},
      {":::", {L"[] :[::]"}},
      {"", {L"[]"}},
      {"|", {L"[|]"}},
  };
  for (const build_case& c : cases) {
    list_t list;
    std::string text = c.text;
    EXPECT_TRUE(parse_filter_list(list, text)) << c.text;
    EXPECT_EQ(c.want, describe_list(list)) << c.text;
  }
  std::string text = "README*";
  list_t list;
  parse_filter_list(list, text);
  EXPECT_EQ("readme*", text);  // lower-cased in place

  std::string path = "C:\\Data";
  text = "*.doc|*:ads|*";
  ASSERT_TRUE(parse_filter_list_with_path(list, text, path));
  EXPECT_EQ("c:\\data", path);
  // The bare "*" shrinks this list to one entry as well, yet the folder restriction stays on it.
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(L"c:\\data", list[0].m_path);
  // "c:\data" has 7 characters. The length is stored next to the path and has to agree with it.
  EXPECT_EQ(7u, list[0].m_path_len);
  text = "*.doc|*:ads";
  // The list still holds the entry from the call before; a size of 2 shows that it is replaced,
  // not extended.
  ASSERT_TRUE(parse_filter_list_with_path(list, text, path));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(7u, list[1].m_path_len);
}

TEST(PathFilters, NamePatterns) {
  struct match_case {
    const char* filter;
    const wchar_t* path;
    bool want;
  };
  // With a leading star the rest must stand at the end of the name, so "a.txt.txt" passes although
  // ".txt" also occurs earlier, and "a.txt.bak" fails. An anchored filter ignores the drive,
  // treats "\" like "/" and may start deeper in the path, but it must end at a folder boundary:
  // "system32x" does not count as "system32". The empty pattern of ":::" fits no name here, while
  // "**" fits any.
  const match_case cases[] = {
      {"*.txt", L"/d/a.txt", true},
      {"*.txt", L"/d/a.txt.txt", true},
      {"*.txt", L"C:\\d\\A.TXT", true},
      {"*.txt", L"/d/a.txt.bak", false},
      {"report*", L"/d/report1.doc", true},
      {"report*", L"/d/myreport", false},
      {"*temp*", L"/d/mytemp.dat", true},
      {"a*b", L"/d/ab", true},
      {"a*b", L"/d/axb", false},
      {"README*", L"/d/readme.md", true},
      {"x|*|y", L"/d/anything", true},
      {"**", L"/d/anything", true},
      {":::", L"/d/anything", false},
      {"/windows/system32", L"C:\\Windows\\System32\\cmd.exe", true},
      {"/windows/system32", L"/mnt/windows/system32/drivers/x.sys", true},
      {"/windows/system32", L"/windows/system32x/x.sys", false},
      {"/windows/system32", L"/windows/x.sys", false},
  };
  for (const match_case& c : cases)
    EXPECT_EQ(c.want, matches(build(c.filter), c.path, false)) << c.filter << " on " << c.path;

  // An empty path is refused even by "*", whereas an empty list lets a path through.
  EXPECT_FALSE(matches(build("*"), L"", false));
  EXPECT_TRUE(matches(list_t(), L"/x", false));
}

TEST(PathFilters, StreamPatterns) {
  struct match_case {
    const char* filter;
    const wchar_t* dir;
    const wchar_t* name;
    bool want;
  };
  // An entry without a stream part refuses a name that has a stream, as "*.lnk" does with
  // "b.lnk:x". An entry with a named stream refuses a name without one. The stream "*" takes both,
  // so "file.doc:*" selects the file itself and its streams.
  const match_case cases[] = {
      {"*:zone.identifier|*.lnk", L"/d", L"a.exe:Zone.Identifier", true},
      {"*:zone.identifier|*.lnk", L"/d", L"a.exe", false},
      {"*:zone.identifier|*.lnk", L"/d", L"b.lnk", true},
      {"*:zone.identifier|*.lnk", L"/d", L"b.lnk:x", false},
      // A one-item stream filter selects streams, not every path.
      {"*:zone.identifier", L"/d", L"a.exe", false},
      {"*:zone.identifier", L"/d", L"a.exe:zone.identifier", true},
      {"*:zone.identifier", L"/d", L"a.exe:other", false},
      {"file.doc:*", L"/d", L"file.doc", true},
      {"file.doc:*", L"/d", L"file.doc:x", true},
      {"*.doc:x*", L"/d", L"a.doc:xy", true},
      {"*.doc:*y", L"/d", L"a.doc:xy", true},
      {"*.doc:*y", L"/d", L"a.doc:yx", false},
  };
  for (const match_case& c : cases) {
    const list_t list = build(c.filter);
    // The same row goes through both matchers, which have to agree.
    EXPECT_EQ(c.want, matches(list, std::wstring(c.dir) + L"/" + c.name, true)) << c.filter << " on " << c.name;
    EXPECT_EQ(c.want, matches_in_dir(list, c.dir, c.name, true)) << c.filter << " on " << c.name;
  }
  // Without the stream flag the colon is part of the name.
  EXPECT_TRUE(matches(build("*:zone.identifier"), L"/d/a.exe", false));
  // The ending is now looked for in the whole of "a.exe:zone.identifier", not just in the part
  // before the colon.
  EXPECT_TRUE(matches(build("*.identifier"), L"/d/a.exe:zone.identifier", false));
}

TEST(PathFilters, InDirRestrictedToPath) {
  list_t list;
  std::string text = "*.doc", path = "/Users/Ann";
  parse_filter_list_with_path(list, text, path);
  // The restriction is found inside the folder, not only at its start, and both the folder and the
  // name are compared without regard to case.
  EXPECT_TRUE(matches_in_dir(list, L"/home/users/ann/docs", L"A.DOC", false));
  EXPECT_FALSE(matches_in_dir(list, L"/home/users/bob", L"a.doc", false));
  // An empty name is refused even in a folder that fits.
  EXPECT_FALSE(matches_in_dir(list, L"/home/users/ann", L"", false));
  // No anchoring and no exact match of an empty pattern in a folder.
  EXPECT_FALSE(matches_in_dir(build("/users/ann"), L"/users/ann", L"x", false));
  EXPECT_FALSE(matches_in_dir(build(":::"), L"/d", L"x", false));
  // An empty folder hands the name over as the whole path.
  EXPECT_TRUE(matches_in_dir(build("*.doc"), L"", L"/x/a.doc", false));
}

// A file beginning "MZ" and a signature entry for it.
class SignatureFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = nesk_test::make_temp_dir("sigfilter");
    exe_ = dir_ + "/prog.bin";
    // Three bytes, 4d 5a 90. The offsets tried in the tests below depend on this length.
    std::ofstream(exe_, std::ios::binary) << "MZ\x90";
    other_ = dir_ + "/plain.bin";
    std::ofstream(other_, std::ios::binary) << "hello";
    entry_.m_item = L"4d 5a";
    entry_.m_signature = byte_array{0x4d, 0x5a};
    // The list holds a copy, so the tests change list_[0] and leave entry_ as it is.
    list_ = {entry_};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Clears could_not_open first, so a true afterwards comes from this call. A null reader means
  // that no content may be read.
  bool run(const std::string& path, const filter_content_reader* reader, bool& could_not_open) {
    cmd_params params(0, false);
    could_not_open = false;
    return path_matches_filters_narrow(params, could_not_open, path, list_, nullptr, false, reader);
  }

  std::string dir_, exe_, other_;
  path_filter entry_;
  list_t list_;
  host_file_reader host_;
};

TEST_F(SignatureFilter, HostReaderReadsContent) {
  bool cno = true;
  EXPECT_TRUE(run(exe_, &host_, cno));
  EXPECT_FALSE(cno);
  // The file opens but its bytes differ: no match, and no open failure either.
  EXPECT_FALSE(run(other_, &host_, cno));
  EXPECT_FALSE(cno);
  // Beyond the end: no match, and the file did open.
  list_[0].m_signature_offset = 2;
  // Two signature bytes at offset 2 would need bytes 2 and 3, but the file ends after byte 2.
  EXPECT_FALSE(run(exe_, &host_, cno));
  EXPECT_FALSE(cno);
  // The largest 64-bit offset. Adding the signature length of 2 wraps round to 1, so a plain sum
  // compared with the file size would wrongly look in range.
  list_[0].m_signature_offset = ~0ULL;
  EXPECT_FALSE(run(exe_, &host_, cno));
  EXPECT_FALSE(cno);
  // Bytes 1 and 2 are 5a 90, the last place where a signature of two bytes still fits.
  list_[0].m_signature_offset = 1;
  list_[0].m_signature = byte_array{0x5a, 0x90};
  EXPECT_TRUE(run(exe_, &host_, cno));
  // A file that is not there.
  EXPECT_FALSE(run(dir_ + "/missing", &host_, cno));
  EXPECT_TRUE(cno);
}

TEST_F(SignatureFilter, NoReaderOpensNothing) {
  bool cno = false;
  EXPECT_FALSE(run(exe_, nullptr, cno));
  EXPECT_TRUE(cno);
  cno = false;
  // This matcher takes no reader, so a signature entry ends the same way as with a null one.
  EXPECT_FALSE(path_matches_filters_default(cno, std::wstring(exe_.begin(), exe_.end()), list_, false));
  EXPECT_TRUE(cno);
  // The folder matcher never reads and leaves the flag alone.
  cmd_params params(0, false);
  // Has to be cleared by hand: the call above set it, and the next one does not touch it.
  cno = false;
  EXPECT_FALSE(params.path_matches_filters_in_dir(cno, std::wstring(dir_.begin(), dir_.end()), L"prog.bin", list_,
                                                  nullptr, false));
  EXPECT_FALSE(cno);
  // A name entry before it needs no content.
  list_.insert(list_.begin(), build("prog.bin")[0]);
  // The name entry decides before the signature entry is reached, so the missing reader does not
  // matter.
  EXPECT_TRUE(run(exe_, nullptr, cno));
  EXPECT_FALSE(cno);
}

TEST(PathFilters, RunWindow) {
  cmd_params params(0, false);
  // An empty list accepts the path, which leaves the time window as the only thing that can refuse
  // it.
  const list_t any;
  bool cno = false;
  file_info info;
  info.m_modified_time = 100;
  info.m_created_time = 50;
  // Kind 1 is compared with the m_filetime of the windows, kind 8 further down with
  // m_unix_seconds.
  info.m_time_kind = 1;
  EXPECT_TRUE(params.path_matches_filters(cno, L"/x/a", any, &info, false));
  params.m_start_window.m_valid = true;
  params.m_start_window.m_filetime = 80;
  EXPECT_TRUE(params.path_matches_filters(cno, L"/x/a", any, &info, false));  // T1 inside
  params.m_start_window.m_filetime = 101;
  EXPECT_FALSE(params.path_matches_filters(cno, L"/x/a", any, &info, false));  // both earlier
  params.m_start_window.m_valid = false;
  params.m_stop_window.m_valid = true;
  params.m_stop_window.m_filetime = 99;
  EXPECT_FALSE(params.path_matches_filters(cno, L"/x/a", any, &info, false));  // T1 later
  params.m_stop_window.m_filetime = 100;
  // The limit itself still belongs to the window: a modified time of 100 passes a stop of 100 and
  // failed one of 99.
  EXPECT_TRUE(params.path_matches_filters(cno, L"/x/a", any, &info, false));
  EXPECT_TRUE(params.path_matches_filters_in_dir(cno, L"/x", L"a", any, &info, false));
  // Unix seconds compare with the windows' seconds.
  info.m_time_kind = 8;
  // The file time limit is still 100 and would let the record through, so the refusal has to come
  // from the seconds.
  params.m_stop_window.m_unix_seconds = 99;
  EXPECT_FALSE(params.path_matches_filters(cno, L"/x/a", any, &info, false));
  // Any other kind fails whenever a window is valid.
  info.m_time_kind = 16;
  EXPECT_FALSE(params.path_matches_filters(cno, L"/x/a", any, &info, false));
  EXPECT_FALSE(params.path_matches_filters_in_dir(cno, L"/x", L"a", any, &info, false));
  // Without a record there are no times to check, and the valid stop window is passed over.
  EXPECT_TRUE(params.path_matches_filters(cno, L"/x/a", any, nullptr, false));

  // A record without times is filled from the file system; a missing file fails.
  const std::string dir = nesk_test::make_temp_dir("window");
  std::ofstream(dir + "/f") << "x";
  // Raises the limit in seconds so that the time of a file written just now lies inside. The start
  // window is off since the earlier step.
  params.m_stop_window.m_unix_seconds = 0xFFFFFFFF;
  file_info fresh;
  EXPECT_TRUE(params.path_matches_filters_in_dir(cno, std::wstring(dir.begin(), dir.end()), L"f", any, &fresh, false));
  // The times are stored in the caller's record, not just used for the comparison.
  EXPECT_NE(0u, fresh.m_modified_time);
  file_info none;
  EXPECT_FALSE(params.path_matches_filters(cno, std::wstring(dir.begin(), dir.end()) + L"/gone", any, &none, false));
  std::filesystem::remove_all(dir);
}

// Over a small tree, "*.txt" selects what find -iname '*.txt' selects.
TEST(PathFilters, AgreesWithFindOnATree) {
  const std::string root = nesk_test::make_temp_dir("filtertree");
  // Covers mixed case, a doubled ending, a name that is nothing but the ending, and a folder
  // called "sub.txt" whose "l.bin" must not be selected because of its parent.
  const char* files[] = {"a.txt",          "B.TXT",      "c.TxT",         "d.txt.bak",    "e.txt.txt",
                         ".txt",           "ftxt",       "g.tx",          "sub/h.txt",    "sub/i.doc",
                         "sub/deep/J.Txt", "sub/deep/k", "sub.txt/l.bin", "sub.txt/m.txt"};
  for (const char* f : files) {
    const std::string p = root + "/" + f;
    // An ofstream does not create folders, so the parent has to exist first.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p) << f;
  }
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture({"find", root, "-type", "f", "-iname", "*.txt"}, out));
  std::set<std::string> want;
  for (const std::string& line : nesk_test::split_lines(out))
    if (!line.empty()) want.insert(line);
  // Guards the comparison: if find printed nothing, two empty sets would agree and prove nothing.
  ASSERT_EQ(8u, want.size());

  const list_t list = build("*.txt");
  cmd_params params(0, false);
  std::set<std::string> got_path, got_in_dir;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // The counterpart of "-type f"; it keeps the folder "sub.txt" itself out.
    if (!e.is_regular_file()) continue;
    const std::string p = e.path().string();
    bool cno = false;
    if (path_matches_filters_narrow(params, cno, p, list, nullptr, true)) got_path.insert(p);
    const std::string d = e.path().parent_path().string(), n = e.path().filename().string();
    if (params.path_matches_filters_in_dir(cno, std::wstring(d.begin(), d.end()), std::wstring(n.begin(), n.end()),
                                           list, nullptr, true))
      got_in_dir.insert(p);
  }
  // Two sets, so that a failure tells which of the matchers deviates.
  EXPECT_EQ(want, got_path);
  EXPECT_EQ(want, got_in_dir);
  std::filesystem::remove_all(root);
}

}  // namespace
