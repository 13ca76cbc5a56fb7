// Each digest brimlock32 prints is the digest of the stream the text around
// it names, in every output form, with every copy option and with or
// without -action_hash: the "unnamed data" group of a summary cell and a
// name's row hold the unnamed data stream's, a named stream's group, copy
// name and "name:stream" line hold that stream's, whichever stream the walk
// read last. The expectation is computed here over icat's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"
#include "util/digests.h"

namespace {

using nesk_test::image_path;
using nesk_test::run_oracle_cached;
using walker_test::run_result;

std::string hex_of(const byte* digest, size_t length) {
  static const char k_digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) text += std::string(1, k_digits[digest[i] >> 4]) + k_digits[digest[i] & 0xF];
  return text;
}

// The MD5 and SHA-1 of what icat reads at address.
struct expected_digests {
  std::string md5, sha1;
};

expected_digests icat_digests(const std::string& image, const std::string& address) {
  std::string bytes;
  EXPECT_EQ(run_oracle_cached({"icat", image, address}, bytes), 0) << address;
  byte md5[16], sha1[20];
  md5_buffer(bytes.data(), uint32(bytes.size()), md5);
  sha1_buffer(bytes.data(), int32(bytes.size()), sha1);
  return {hex_of(md5, 16), hex_of(sha1, 20)};
}

// One digest found in the output: the stream the text around it names
// ("" for the unnamed data stream) and the digest.
struct found_digest {
  std::string stream, digest, where;
};

// The stream a summary group names by its first items: "unnamed data", a
// named stream ("Zone.Identifier : ads"), another attribute by its label.
std::string group_stream(const std::string& group) {
  const size_t cut = group.find(" : ");
  const std::string first = group.substr(0, cut);
  if (first == "unnamed data") return "";
  if (cut != std::string::npos && group.compare(cut + 3, 4, "ads ") == 0) return first;
  if (first.rfind("security", 0) == 0) return "$Security";
  return "?" + first;
}

// The stream a copy's name names by what follows the file's name.
std::string copy_stream(const std::string& suffix) {
  if (suffix.empty()) return "";
  if (suffix.rfind("_security", 0) == 0) return "$Security";
  std::smatch m;
  if (std::regex_match(suffix, m, std::regex("\\.(.+)_ads"))) return m[1].str();
  return "?" + suffix;
}

// Every MD5, SHA-1 and SHA-256 in text (also those in the names of copies
// in names), with the stream its context names: its summary group, its
// copy's name, else the line's "name:stream" or the line's name (the
// unnamed data stream).
std::vector<found_digest> digests_in(const std::string& text, const std::vector<std::string>& names,
                                     const std::string& file) {
  std::vector<found_digest> out;
  const std::regex group("\\[([^\\[\\]]*)\\]");
  const std::regex in_group("(?:md5_hash: |sha1_hash |sha256_hash )([0-9a-f]+)");
  const std::regex copy("_([0-9a-f]{32})(?:-partial)?_" + file + "([^/,|\"\\n]*?)\\.bin");
  const std::regex bare("(^|[^0-9a-fA-F])([0-9a-f]{32}|[0-9a-f]{40}|[0-9a-f]{64})(?![0-9a-fA-F])");
  for (const std::string& name : names)
    for (std::sregex_iterator it(name.begin(), name.end(), copy), end; it != end; ++it)
      out.push_back({copy_stream((*it)[2].str()), (*it)[1].str(), "copy " + name});
  for (std::string line : nesk_test::split_lines(text)) {
    std::string rest;
    std::string::const_iterator from = line.cbegin();
    for (std::sregex_iterator g(line.begin(), line.end(), group), end; g != end; ++g) {
      rest.append(from, (*g)[0].first);
      from = (*g)[0].second;
      const std::string body = (*g)[1].str();
      for (std::sregex_iterator d(body.begin(), body.end(), in_group); d != end; ++d)
        out.push_back({group_stream(body), (*d)[1].str(), "group [" + body + "]"});
    }
    rest.append(from, line.cend());
    std::string plain;
    from = rest.cbegin();
    for (std::sregex_iterator c(rest.begin(), rest.end(), copy), end; c != end; ++c) {
      plain.append(from, (*c)[0].first);
      from = (*c)[0].second;
      out.push_back({copy_stream((*c)[2].str()), (*c)[1].str(), "cell " + (*c)[0].str()});
    }
    plain.append(from, rest.cend());
    std::smatch named;
    const std::string stream =
        std::regex_search(plain, named, std::regex(file + ":([^ |,\"]+)")) ? named[1].str() : std::string();
    for (std::sregex_iterator d(plain.begin(), plain.end(), bare), end; d != end; ++d)
      out.push_back({stream, (*d)[2].str(), "line " + line});
  }
  return out;
}

class StreamDigests : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("stream_digests");
    m_image = image_path("feature.img");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir, m_image;
};

// hello.txt (68) has its unnamed data stream and no named one; host.txt (118) has its
// unnamed data, the named streams Zone.Identifier and big, and a
// $SECURITY_DESCRIPTOR that -all copies too. (No kit volume holds an $EA.)
TEST_F(StreamDigests, EachDigestIsOfTheStreamItsCellNames) {
  struct file_case {
    std::string entry, name;
    std::map<std::string, std::string> addresses;  // stream -> icat address
  };
  const std::vector<file_case> files = {
      {"68", "hello\\.txt", {{"", "68"}, {"$Security", "68-80-1"}}},
      {"118",
       "host\\.txt",
       {{"", "118"}, {"Zone.Identifier", "118-128-4"}, {"big", "118-128-5"}, {"$Security", "118-80-1"}}},
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> forms = {
      {"default", {}},
      {"-csv", {"-csv"}},
      {"-csvl2t", {"-csvl2t"}},
      {"-bodyfile", {"-bodyfile"}},
      {"-csvperpath", {"-csvperpath"}},
      {"-hashfile md5", {"-hashfile", "md5"}},
  };
  const std::vector<std::string> copies = {"", "-normal_data", "-named_data", "-all"};
  int run = 0;
  for (const file_case& f : files) {
    std::map<std::string, expected_digests> want;
    for (const auto& kv : f.addresses) want[kv.first] = icat_digests(m_image, kv.second);
    for (const auto& form : forms)
      for (const std::string& copy : copies)
        for (const bool hash : {false, true}) {
          SCOPED_TRACE(f.entry + " " + form.first + " " + copy + (hash ? " -action_hash md5,sha1" : ""));
          const std::string results = m_dir + "/R" + std::to_string(run++);
          std::vector<std::string> args = {"-image", m_image, "-filter_inode", f.entry, "-quiet"};
          args.insert(args.end(), form.second.begin(), form.second.end());
          if (!copy.empty()) args.insert(args.end(), {"-action_copy_files", results, copy});
          if (hash) args.insert(args.end(), {"-action_hash", "md5,sha1"});
          const run_result r = walker_test::walker(args, m_dir);
          ASSERT_EQ(r.status, 0) << r.err;
          std::vector<std::string> names;
          if (std::filesystem::exists(results)) {
            for (const std::string& path : nesk_test::files_below(results))
              names.push_back(std::filesystem::path(path).filename().string());
          }
          std::set<std::string> unnamed_seen;
          for (const found_digest& d : digests_in(r.out, names, f.name)) {
            const auto it = want.find(d.stream);
            ASSERT_NE(it, want.end()) << "a digest of no known stream (" << d.stream << ") in " << d.where;
            const std::string& expected = d.digest.size() == 32 ? it->second.md5 : it->second.sha1;
            EXPECT_EQ(d.digest, expected) << "stream \"" << d.stream << "\" in " << d.where;
            if (d.stream.empty()) unnamed_seen.insert(d.digest);
          }
          // The digests asked for are there, each form showing the unnamed
          // data stream's MD5 (and its SHA-1 where it has a place for it).
          if (hash) {
            EXPECT_EQ(unnamed_seen.count(want[""].md5), 1u) << r.out;
            if (form.first != "-bodyfile") {
              EXPECT_EQ(unnamed_seen.count(want[""].sha1), 1u) << r.out;
            }
          }
        }
  }
}

}  // namespace
