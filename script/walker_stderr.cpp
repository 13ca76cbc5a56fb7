#include "script/walker_stderr.h"

const char* const WALKER_STDERR_FILE = "brimlock_stderr.txt";

const char* const walker_stderr::LINE_CUT_MARK = " [line cut]";

namespace {

const char ESC = 0x1b;

// The walker's name in front of its own lines.
const std::string WALKER_PREFIX = "brimlock32: ";

bool starts_with_name(const std::string& line) { return line.compare(0, WALKER_PREFIX.size(), WALKER_PREFIX) == 0; }

bool only_blanks(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

void walker_stderr::take(const char* data, size_t count) {
  for (size_t i = 0; i < count; ++i) put(data[i]);
}

void walker_stderr::put(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (m_carriage) {
    m_carriage = false;
    if (c == '\n') {
      end_line();
      return;
    }
    // Back to the start of the line: what follows writes it again.
    erase_line();
  }
  // A control byte ends an escape sequence that is still open (a broken
  // one) and counts as itself.
  if (m_escape != escape::none && u >= 0x20) {
    if (m_escape == escape::started) {
      m_escape = c == '[' ? escape::control : escape::none;
    } else if (u >= 0x40 && u <= 0x7e) {
      m_escape = escape::none;
      if (c == 'K') erase_line();
    }
    return;
  }
  m_escape = escape::none;
  if (c == ESC) {
    m_escape = escape::started;
  } else if (c == '\r') {
    m_carriage = true;
  } else if (c == '\n') {
    end_line();
  } else if (m_line.size() < LINE_MOST) {
    m_line.push_back(c);
  } else {
    m_cut = true;
  }
}

void walker_stderr::erase_line() {
  m_line.clear();
  m_cut = false;
  m_progress = true;
}

void walker_stderr::end_line() {
  const bool keep = !(m_progress && only_blanks(m_line));
  if (keep) {
    if (m_cut) m_line += LINE_CUT_MARK;
    if (m_log && !m_log_failed) {
      m_line.push_back('\n');
      const std::streamsize n = std::streamsize(m_line.size());
      m_log_failed = m_log->sputn(m_line.data(), n) != n;
      m_line.pop_back();
    }
    if (m_lines.size() == LINES_KEPT) m_lines.pop_front();
    m_lines.push_back(m_line);
  }
  m_line.clear();
  m_progress = false;
  m_cut = false;
}

void walker_stderr::finish() {
  m_escape = escape::none;
  // A progress update ends in a carriage return.
  if (m_carriage) erase_line();
  m_carriage = false;
  if (!m_progress && !m_line.empty()) end_line();
  m_line.clear();
  m_progress = false;
  m_cut = false;
}

std::string walker_stderr::text_without_name() const {
  std::string text;
  for (const std::string& line : m_lines)
    text += (starts_with_name(line) ? line.substr(WALKER_PREFIX.size()) : line) + "\n";
  return text;
}

std::string walker_stderr::named_lines() const {
  std::string text;
  for (const std::string& line : m_lines)
    if (starts_with_name(line)) text += line.substr(WALKER_PREFIX.size()) + "\n";
  return text;
}
