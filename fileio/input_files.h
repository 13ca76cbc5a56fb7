// The files a run reads, each opened once.
//
// A path names a file only when the kernel opens it; a name opened again
// later may lead to another file (a link repointed, a folder swapped while
// the run waited). So a run opens each input once, at its start, and reads
// that file until it ends. While an input_files object is alive it is the
// process's held set (one at a time): every read-only open of a host path
// made through uni::open_file_descriptor (the source readers, the VMDK
// extents, an exported $MFT, a file of INDX blocks) asks it first.
//
// - What each input is and how large (fileio/input_kind) is asked at that
//   open and kept: the readers of the input words ask the set, not the
//   system again.
// - A path whose bytes are those of a held input opens the held file: a new
//   open of its descriptor's /proc/self/fd link (the very file held, with
//   its own position, whatever the name leads to now), or a duplicate of
//   the descriptor where /proc is not mounted. A held input whose first
//   open failed fails again, with the same errno: it is never tried by
//   name a second time.
// - Any other path read while the set is alive is held at its first open
//   that succeeds (a chain's extents, which only the reader of the chain
//   names).
// - An open that asks for more than reading (uni::read_only_open_flags)
//   fails (EROFS), held path or not: inputs are read-only.
//
// Paths are compared as bytes, never rewritten: the kernel alone resolves
// them, once.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "fileio/input_kind.h"

class input_files {
 public:
  // One input: the path as given (bytes), its descriptor (-1 when the open
  // failed), the errno of that failure, and what it is (known when
  // m_shaped).
  struct held_file {
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
    input_shape m_shape;
    bool m_shaped = false;
  };

  input_files();
  ~input_files();
  input_files(const input_files&) = delete;
  input_files& operator=(const input_files&) = delete;

  // The held set, or null when none is alive.
  static input_files* current();

  // Holds the file at path, opened read-only, whatever it is (a FIFO is
  // opened without waiting for its writer; a socket does not open); an
  // empty path holds nothing. True when it is held open (now or before);
  // false with the errno of its open in error.
  bool hold(const std::string& path, int& error);
  // Holds the stream or file at path as it opens for reading (a FIFO waits
  // for its writer), for a reader that reads it once from the start: fd is
  // the held descriptor itself (not to be closed by the caller). False with
  // error when it does not open.
  bool hold_stream(const std::string& path, int& fd, int& error);

  // The descriptor held for path; -1 when it is not held open.
  int held_descriptor(const std::string& path) const;
  // What the input held at path is, as its open found it; false when path
  // is not held open.
  bool shape(const std::string& path, input_shape& shape) const;

  // Called by uni::open_file_descriptor: -1 with errno EROFS for flags that
  // ask for more than reading; -2 when the set has nothing to say of path
  // (the caller opens it itself and then calls note_opened); otherwise the
  // descriptor of a new open of the held file, or -1 with errno set.
  int open_held(const std::string& path, int flags) const;
  // A read-only open the caller made of a path not yet held: a duplicate of
  // fd is held for the path.
  void note_opened(const std::string& path, int fd);
  // The kernel's name of the held file at path (its descriptor's
  // /proc/self/fd link); false when path is not held open.
  bool kernel_name(const std::string& path, std::string& name) const;

 private:
  const held_file* find(const std::string& path) const;
  // Adds path's file, opened as fd (or not, with error), and what it is.
  void add(const std::string& path, int fd, int error);

  std::vector<held_file> m_files;
  // Where each path's file is in m_files: a run may name tens of thousands.
  std::unordered_map<std::string, size_t> m_places;
};

// The absolute name the kernel gives the file at path, for display: the
// held descriptor's /proc/self/fd link when path is held, else realpath(3);
// path itself when neither gives one. Never used to open anything.
std::string kernel_path_name(const std::string& path);
