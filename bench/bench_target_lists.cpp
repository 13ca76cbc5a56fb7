// Target lists on the walker's volume of a million files (2 GiB, folders
// d000..d999 of 1,000 empty files file_NNNNNNN.txt each, NNNNNNN the file's
// number over the whole volume): `brimlock32 -image IMG -csv -outfile OUT`
// with a list of targets beside the same walk without one, in turn, three
// times each and each one's best time counting (on a shared machine a run is
// only ever slowed by others' work). The lists: -filter_name with 1,000 parts
// of names, -filter_ext with 1,000 extensions and -filter_wildcard 1,000
// times (each at most 1.5 times the unfiltered walk), -filter_inode with
// 100,000 record numbers (1.5 times, 32 MB) and -filter_file with 10,000
// paths (twice, 64 MB); the names also against `fls -r -m / IMG | grep -F -i
// -f NAMES` (at most half its time). The record numbers and the paths go
// through -script (as one argument each they would pass the 128 KiB the
// system allows one), the others on the command line. The rows of each list's
// last run must name exactly the files its list selects (and grep's lines
// the same files). A list over three times its bound in its first run is
// not run again (more runs would not bring it within), the unfiltered walk
// still is.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace {

const long k_files = 1000000;
const long k_folder_files = 1000;
const char* const k_image = NESK_BENCH_IMAGES "/walker_1m.img";
const int k_rounds = 3;
const size_t k_list_items = 1000;

// Numbers that look random, the same every run.
struct number_source {
  uint64_t x = 88172645463325252ull;
  long below(long n) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return long((x >> 33) % uint64_t(n));
  }
};

std::string file_name(long i) { return formatted_text("file_%07ld.txt", i); }

std::string file_path(long i) { return formatted_text("\\d%03ld\\%s", i / k_folder_files, file_name(i).c_str()); }

// The file number of a name file_NNNNNNN.txt (any case), or -1.
long file_number(const std::string& name) {
  if (name.size() != 16 || strncasecmp(name.c_str(), "file_", 5) != 0 || strcasecmp(name.c_str() + 12, ".txt") != 0)
    return -1;
  long i = 0;
  for (size_t k = 5; k < 12; ++k) {
    if (name[k] < '0' || name[k] > '9') return -1;
    i = i * 10 + (name[k] - '0');
  }
  return i < k_files ? i : -1;
}

// text with each letter in upper or lower case, at random.
std::string mixed_case(std::string text, number_source& random) {
  for (char& c : text)
    if (std::isalpha(static_cast<unsigned char>(c)) && random.below(2)) c = char(std::toupper(c));
  return text;
}

std::string joined(const std::vector<std::string>& items, char sep) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += sep;
    text += item;
  }
  return text;
}

// A list of targets and the files (by number) it selects.
struct target_list {
  std::vector<std::string> items;
  std::vector<char> selects = std::vector<char>(size_t(k_files), 0);

  void select(long i) { selects[size_t(i)] = 1; }
  size_t count() const {
    size_t n = 0;
    for (char s : selects) n += s;
    return n;
  }
};

// Parts of names, in mixed case: four in ten name one file ("file_0012345",
// "0012345.txt"), three a hundred ("_00123": file_0012300 to 0012399;
// "2345.txt": every name ending so), three none ("file_1234567": every
// number starts with 0; "invoice_0042.pdf", "img_0042.jpg"). Each holds a
// '_' or a '.', so that none is found in a folder's name or in fls's other
// fields.
target_list name_list() {
  number_source random;
  target_list list;
  for (size_t k = 0; k < k_list_items; ++k) {
    const size_t kind = k % 10;
    std::string item;
    if (kind < 4) {
      const long i = random.below(k_files);
      item = formatted_text(kind < 2 ? "file_%07ld" : "%07ld.txt", i);
      list.select(i);
    } else if (kind < 6) {
      const long p = random.below(k_files / 100);
      item = formatted_text("_%05ld", p);
      for (long d = 0; d < 100; ++d) list.select(p * 100 + d);
    } else if (kind < 7) {
      const long p = random.below(10000);
      item = formatted_text("%04ld.txt", p);
      for (long j = 0; j < k_files / 10000; ++j) list.select(j * 10000 + p);
    } else if (kind < 8) {
      item = formatted_text("file_1%06ld", random.below(1000000));
    } else if (kind < 9) {
      item = formatted_text("invoice_%04ld.pdf", random.below(10000));
    } else {
      item = formatted_text("img_%04ld.jpg", random.below(10000));
    }
    list.items.push_back(mixed_case(item, random));
  }
  return list;
}

// Extensions, in mixed case: 999 that no name has, near ones included ("tx",
// "txtx", "xt", "text"), then "TXT" (every file).
target_list extension_list() {
  number_source random;
  target_list list;
  std::set<std::string> taken = {"txt"};
  const char* const common[] = {"doc", "docx", "pdf", "jpg",  "jpeg", "png",  "gif", "xls", "xlsx", "ppt",
                                "zip", "rar",  "7z",  "exe",  "dll",  "sys",  "lnk", "log", "ini",  "dat",
                                "db",  "evtx", "pf",  "tmp",  "bak",  "csv",  "xml", "htm", "html", "js",
                                "mp3", "mp4",  "avi", "mov",  "eml",  "msg",  "pst", "iso", "vmdk", "tx",
                                "xt",  "txtx", "t",   "text", "txt1", "ttxt", "tx_"};
  for (const char* ext : common)
    if (taken.insert(ext).second) list.items.push_back(mixed_case(ext, random));
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  while (list.items.size() < k_list_items - 1) {
    std::string ext;
    for (long n = 2 + random.below(4); n > 0; --n) ext += letters[random.below(36)];
    if (taken.insert(ext).second) list.items.push_back(mixed_case(ext, random));
  }
  // Last, so that every file is compared with the whole list, as every file
  // of a real volume that no extension selects is.
  list.items.push_back("TXT");
  for (long i = 0; i < k_files; ++i) list.select(i);
  return list;
}

// Patterns, in mixed case: four in ten name one file ("*0012345*",
// "file_0012345.t?t"), three a hundred ("file_0123?4*": file_01230x4 to
// file_01239x4; "_00123??.t?t"), three none ("*.doc", "file_1*",
// "*report*2019*", "img_????.jpg").
target_list wildcard_list() {
  number_source random;
  target_list list;
  for (size_t k = 0; k < k_list_items; ++k) {
    const size_t kind = k % 10;
    std::string item;
    if (kind < 4) {
      const long i = random.below(k_files);
      item = formatted_text(kind < 2 ? "*%07ld*" : "file_%07ld.t?t", i);
      list.select(i);
    } else if (kind < 6) {
      const long q = random.below(1000), y = random.below(10);
      item = formatted_text("file_%04ld?%ld*", q, y);
      for (long x = 0; x < 10; ++x)
        for (long z = 0; z < 10; ++z) list.select(q * 1000 + x * 100 + y * 10 + z);
    } else if (kind < 7) {
      const long p = random.below(k_files / 100);
      item = formatted_text("_%05ld??.t?t", p);
      for (long d = 0; d < 100; ++d) list.select(p * 100 + d);
    } else {
      const long kind_of_none = random.below(4), n = random.below(100);
      item = kind_of_none == 0   ? std::string("*.doc")
             : kind_of_none == 1 ? formatted_text("*report*20%02ld*", n)
             : kind_of_none == 2 ? formatted_text("img_??%02ld.jpg", n)
                                 : formatted_text("file_1%02ld*", n);
    }
    list.items.push_back(mixed_case(item, random));
  }
  return list;
}

// Every tenth file by its record number (taken from the unfiltered walk's
// rows).
target_list inode_list(const std::vector<uint64_t>& records) {
  target_list list;
  for (long i = 0; i < k_files; i += 10) {
    list.items.push_back(std::to_string(records[size_t(i)]));
    list.select(i);
  }
  return list;
}

// Ten files of every folder by path, "\d012\file_0012345.txt".
target_list path_list() {
  target_list list;
  for (long k = 0; k < k_files / k_folder_files; ++k)
    for (long j = 0; j < 10; ++j) {
      const long i = k * k_folder_files + j * 100 + (k * 37 + j * 13) % 100;
      list.items.push_back(file_path(i));
      list.select(i);
    }
  return list;
}

// The files (by number) the rows of a -csv output name, and with records
// each one's record number; false when it cannot be read.
bool read_csv_files(const std::string& path, std::vector<char>& files, std::vector<uint64_t>* records) {
  files.assign(size_t(k_files), 0);
  if (records) records->assign(size_t(k_files), 0);
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // mft entry, ..., name (12th), path, ...; no name here holds a comma.
    const std::vector<std::string> f = split_fields(line, ',');
    if (f.size() < 13) continue;
    const long i = file_number(f[11]);
    if (i < 0) continue;
    files[size_t(i)] = 1;
    if (records) (*records)[size_t(i)] = std::strtoull(f[0].c_str(), nullptr, 16);
  }
  return true;
}

// The files (by number) the bodyfile lines at path name, "($FILE_NAME)"
// lines included.
bool read_bodyfile_files(const std::string& path, std::vector<char>& files) {
  files.assign(size_t(k_files), 0);
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_fields(line, '|');
    if (f.size() < 2) continue;
    std::string name = f[1].substr(f[1].rfind('/') + 1);
    name = name.substr(0, name.find(' '));
    const long i = file_number(name);
    if (i >= 0) files[size_t(i)] = 1;
  }
  return true;
}

// How files differ from those list selects: the files there, and the ones
// missing or not selected.
struct file_difference {
  size_t files = 0, wrong = 0;
};

file_difference compare_files(const char* whose, const std::vector<char>& files, const target_list& list) {
  file_difference d;
  size_t missing = 0, extra = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    d.files += files[i];
    if (files[i] && !list.selects[i]) ++extra;
    if (!files[i] && list.selects[i]) ++missing;
  }
  d.wrong = missing + extra;
  std::printf("  %s: %zu files, %zu of the %zu the list selects missing, %zu it does not select\n", whose, d.files,
              missing, list.count(), extra);
  return d;
}

bool write_text(const std::string& path, const std::string& text) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  return f && std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
}

// One list run against the unfiltered walk.
struct list_bench {
  std::string what;                  // "-filter_name, 1,000 names"
  std::vector<std::string> options;  // after the walk's own
  target_list list;
  double most = 0;     // of the unfiltered walk's time
  double most_mb = 0;  // peak resident size, or 0 for none
  bool against_grep = false;
};

}  // namespace

int main() {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_image, k_files, "2048", "1000")) {
    std::fprintf(stderr, "err: cannot build %s\n", k_image);
    return 1;
  }
  const std::string work = NESK_BENCH_WORK;
  mkdir(work.c_str(), 0755);
  const std::string all_out = work + "/unfiltered.csv", list_out = work + "/list.csv";
  const std::string grep_out = work + "/fls_grep.body", names_file = work + "/names.txt";
  const std::string inode_script = work + "/inodes.script", path_script = work + "/paths.script";
  const std::vector<std::string> walk = {NESK_WALKER, "-image", k_image, "-csv", "-quiet", "-outfile"};
  std::vector<std::string> unfiltered = walk;
  unfiltered.push_back(all_out);

  // One walk not timed (the volume is then held in memory for every run);
  // its rows give each file's record number.
  unlink(all_out.c_str());
  std::vector<char> files;
  std::vector<uint64_t> records;
  const timed_run first = run_timed(unfiltered, std::string());
  size_t walked = 0;
  if (first.status == 0 && read_csv_files(all_out, files, &records))
    for (char f : files) walked += f;
  if (walked != size_t(k_files)) {
    std::fprintf(stderr, "err: the unfiltered walk (exit status %d) named %zu of the %ld files\n", first.status, walked,
                 k_files);
    return 1;
  }

  std::vector<list_bench> benches(5);
  benches[0].what = "-filter_name, 1,000 names";
  benches[0].list = name_list();
  benches[0].options = {"-filter_name", joined(benches[0].list.items, ',')};
  benches[0].most = 1.5;
  benches[0].against_grep = true;
  benches[1].what = "-filter_ext, 1,000 extensions";
  benches[1].list = extension_list();
  benches[1].options = {"-filter_ext", joined(benches[1].list.items, ',')};
  benches[1].most = 1.5;
  benches[2].what = "-filter_wildcard x 1,000";
  benches[2].list = wildcard_list();
  for (const std::string& pattern : benches[2].list.items) {
    benches[2].options.push_back("-filter_wildcard");
    benches[2].options.push_back(pattern);
  }
  benches[2].most = 1.5;
  benches[3].what = "-filter_inode, 100,000 numbers";
  benches[3].list = inode_list(records);
  benches[3].options = {"-script", inode_script};
  benches[3].most = 1.5;
  benches[3].most_mb = 32;
  benches[4].what = "-filter_file, 10,000 paths";
  benches[4].list = path_list();
  benches[4].options = {"-script", path_script};
  benches[4].most = 2;
  benches[4].most_mb = 64;
  if (!write_text(names_file, joined(benches[0].list.items, '\n') + "\n") ||
      !write_text(inode_script, "-filter_inode " + joined(benches[3].list.items, '|') + "\n") ||
      !write_text(path_script, "-filter_file " + joined(benches[4].list.items, '|') + "\n")) {
    std::fprintf(stderr, "err: cannot write the lists into %s\n", work.c_str());
    return 1;
  }
  const std::vector<std::string> fls = {"fls", "-r", "-m", "/", k_image};
  const std::vector<std::string> grep = {"grep", "-F", "-i", "-f", names_file};

  bool failed = false;
  for (const list_bench& bench : benches) {
    std::vector<std::string> listed = walk;
    listed.push_back(list_out);
    listed.insert(listed.end(), bench.options.begin(), bench.options.end());
    std::vector<timed_run> all_runs, list_runs, peer_runs;
    bool ran = true;
    double peak_mb = 0, all_peak_mb = 0;
    for (int round = 0; round < k_rounds; ++round) {
      unlink(all_out.c_str());
      all_runs.push_back(run_timed(unfiltered, std::string()));
      unlink(list_out.c_str());
      list_runs.push_back(run_timed(listed, std::string()));
      if (bench.against_grep) peer_runs.push_back(run_timed_piped(fls, grep, grep_out));
      ran = ran && all_runs.back().status == 0 && list_runs.back().status == 0 &&
            (!bench.against_grep || peer_runs.back().status == 0 || peer_runs.back().status == 1);
      peak_mb = std::max(peak_mb, list_runs.back().peak_mb);
      all_peak_mb = std::max(all_peak_mb, all_runs.back().peak_mb);
      if (!ran || list_runs.back().seconds > 3 * bench.most * all_runs.back().seconds) break;
    }
    // A list run once still has the unfiltered walk's best of all rounds.
    while (ran && all_runs.size() < size_t(k_rounds)) {
      unlink(all_out.c_str());
      all_runs.push_back(run_timed(unfiltered, std::string()));
      ran = all_runs.back().status == 0;
      all_peak_mb = std::max(all_peak_mb, all_runs.back().peak_mb);
    }
    const double all_seconds_best = best_seconds(all_runs), list_seconds = best_seconds(list_runs);
    const double ratio = all_seconds_best > 0 ? list_seconds / all_seconds_best : 0;
    std::printf(
        "%s: %.3f s (best of %s), peak RSS %.1f MB; unfiltered %.3f s (best of %s), peak RSS %.1f MB; ratio "
        "%.3g, at most %.2g\n",
        bench.what.c_str(), list_seconds, all_seconds(list_runs).c_str(), peak_mb, all_seconds_best,
        all_seconds(all_runs).c_str(), all_peak_mb, ratio, bench.most);
    if (!ran) {
      std::fprintf(stderr, "err: %s: a run failed (exit status %d, unfiltered %d%s)\n", bench.what.c_str(),
                   list_runs.back().status, all_runs.back().status,
                   bench.against_grep ? formatted_text(", fls | grep %d", peer_runs.back().status).c_str() : "");
      failed = true;
    }
    note_bound(bench.what + " / the unfiltered walk", formatted_text("%.3g", ratio),
               formatted_text("at most %.2g", bench.most), ran && ratio <= bench.most);
    failed = failed || ratio > bench.most;
    if (bench.most_mb > 0) {
      note_bound(bench.what + ": peak resident size", formatted_text("%.1f MB", peak_mb),
                 formatted_text("at most %.0f MB", bench.most_mb), ran && peak_mb <= bench.most_mb);
      failed = failed || peak_mb > bench.most_mb;
    }
    // The rows of the last run (and grep's lines) name the files the list
    // selects, no other.
    bool rows_read = ran && read_csv_files(list_out, files, nullptr);
    file_difference rows;
    if (rows_read) rows = compare_files("rows", files, bench.list);
    if (bench.against_grep) {
      const double peer_seconds = best_seconds(peer_runs);
      const double peer_ratio = peer_seconds > 0 ? list_seconds / peer_seconds : 0;
      std::printf("fls -r -m / | grep -F -i -f NAMES: %.3f s (best of %s); ratio %.3g, at most 0.5\n", peer_seconds,
                  all_seconds(peer_runs).c_str(), peer_ratio);
      note_bound(bench.what + " / fls -r -m / | grep -F -i -f", formatted_text("%.3g", peer_ratio), "at most 0.5",
                 ran && peer_ratio <= 0.5);
      failed = failed || peer_ratio > 0.5;
      rows_read = rows_read && read_bodyfile_files(grep_out, files);
      if (rows_read) rows.wrong += compare_files("grep's lines", files, bench.list).wrong;
    }
    const bool rows_right = rows_read && rows.wrong == 0;
    note_bound(bench.what + ": the files its rows name",
               !rows_read   ? std::string("not read")
               : rows_right ? formatted_text("%zu files", rows.files)
                            : formatted_text("%zu wrong", rows.wrong),
               "those it selects", rows_right);
    failed = failed || !rows_right;
  }
  unlink(all_out.c_str());
  unlink(list_out.c_str());
  unlink(grep_out.c_str());
  std::fflush(stdout);
  if (failed) {
    std::fprintf(stderr, "err: a list over its bound, a run failed, or rows other than the list selects\n");
    return 1;
  }
  return 0;
}
