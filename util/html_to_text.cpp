/*
 * Turns HTML files into other text, with the whole file held in memory. Both public functions load
 * the input through read_whole_file and return false only when that does. The rendering path
 * splits the text into tokens, tidies the tags, then passes each token holding a '<' to render_tag
 * and copies the rest as it is; one list_state carries the item numbering from tag to tag. The
 * stripping path edits a byte copy in place and returns what is left.
 */
#include "util/html_to_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "util/html_scan.h"
#include "util/tag_scanners.h"

namespace {

// Most '=' a heading tag writes: "<h999999999>" must not become a gigabyte.
constexpr unsigned max_heading_level = 64;

// The whole file at path (read-only). False when it cannot be opened or read.
bool read_whole_file(const char* path, std::string& out) {
  out.clear();
  if (!path || !*path) return false;
  const int fd = uni::open_file_descriptor(path, O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat64 st;
  // The size only reserves room. The loop reads until read() returns 0, so a file that grows
  // meanwhile or reports size 0 is still read to its end.
  if (fstat64(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char chunk[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      out.append(chunk, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      // The bytes read so far stay in out, so a caller may use out only after true.
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

// The decimal number at the start of text (0 when none), at most
// max_heading_level.
unsigned heading_level(const std::string& text, size_t at) {
  unsigned v = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    v = v * 10 + static_cast<unsigned>(text[at] - '0');
    // Testing after each digit keeps v at 64 or less before the next step, so it never passes 649
    // and cannot overflow. "<h2>" gives 2; "<html" and "<hr" have no digit, give 0 and so render
    // as nothing.
    if (v > max_heading_level) return max_heading_level;
  }
  return v;
}

bool starts(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

struct list_state {
  bool ordered = false;
  int counter = 0;
};

// The rendered form of one tag (text from its first '<').
void render_tag(const std::string& t, list_state& lists, std::string& out) {
  // The first matching prefix wins, so order matters: "<pre" has to be tried before "<p", which
  // would match it too.
  if (starts(t, "<h")) {
    out.append(heading_level(t, 2), '=');
  } else if (starts(t, "</h")) {
    out.append(heading_level(t, 3), '=');
  } else if (starts(t, "<pre")) {
    out += "[%";
  } else if (starts(t, "<p")) {
    out += '\n';
  } else if (starts(t, "<br/>")) {
    out += "// ";
  } else if (starts(t, "<blockquote")) {
    out += "[\"";
  } else if (starts(t, "</blockquote")) {
    out += "\"]";
  } else if (starts(t, "</pre")) {
    out += "%]";
  } else if (starts(t, "<i>") || starts(t, "<strong>") || starts(t, "</i>") || starts(t, "</strong>")) {
    out += '*';
  } else if (starts(t, "<b>") || starts(t, "</b>")) {
    out += '_';
  } else if (starts(t, "<sup") || starts(t, "</sup")) {
    out += '^';
  } else if (starts(t, "<sub") || starts(t, "</sub")) {
    out += '~';
  } else if (starts(t, "<code") || starts(t, "</code")) {
    out += '%';
  } else if (starts(t, "<img ")) {
    std::string value;
    const int n = static_cast<int>(t.size());
    out += '[';
    if (find_quoted_value(t.data(), n, "src", value)) out += value;
    if (find_quoted_value(t.data(), n, "alt", value)) out += ", " + value;
    out += ']';
  } else if (starts(t, "<ul")) {
    lists.ordered = false;
  } else if (starts(t, "<ol")) {
    lists.ordered = true;
    // Each "<ol" starts again; the counter is raised before use, so its first item is "1. ".
    lists.counter = 0;
  } else if (starts(t, "<li")) {
    if (lists.ordered) {
      out += std::to_string(++lists.counter) + ". ";
    } else {
      out += '*';
    }
  }
}

}  // namespace

bool html_file_to_text(std::string& out, const char* in_path) {
  out.clear();
  std::string input;
  if (!read_whole_file(in_path, input)) return false;
  std::vector<std::string> tokens;
  html_tokenize(input.data(), input.size(), tokens, false);
  std::string rendered;
  if (!tokens.empty()) {
    // Has to run before rendering: render_tag compares lower-case prefixes, so "<H2>" matches only
    // once it has become "<h2>".
    normalize_tags(tokens);
    list_state lists;
    for (const std::string& token : tokens) {
      const size_t lt = token.find('<');
      if (lt == std::string::npos)
        rendered += token;
      else
        render_tag(token.substr(lt), lists, rendered);
    }
    for (const std::string& token : tokens) rendered += token;
  }
  out.swap(rendered);
  return true;
}

bool strip_elements_from_file(std::string& out, const char* in_path) {
  out.clear();
  std::string input;
  if (!read_whole_file(in_path, input)) return false;
  // remove_elements takes a 32-bit length, which a larger size would not fit.
  if (input.size() > 0xFFFFFFFFu) return true;
  std::vector<byte> buf(input.begin(), input.end());
  uint32 len = static_cast<uint32>(buf.size());
  if (remove_elements(buf.data(), &len, "script")) out.assign(reinterpret_cast<const char*>(buf.data()), len);
  return true;
}
