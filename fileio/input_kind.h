// What an input is and how large it is: one rule, asked of the file opened.
//
// An input word names a host path; what the kernel opens there is one of
// four kinds, and each word says what it does with each (a source read at
// random takes a file or a block device; a script, read whole and in order,
// a stream too; "-partition" a folder a volume is mounted on):
// - a regular file, its size its length;
// - a block device, its size what the device holds (BLKGETSIZE64: a device
//   has no length of its own);
// - a stream: a pipe (a FIFO, or a shell's <(...)), a character device or
//   a socket, which has no size and can be read only once, in order;
// - a folder.
// The held set (input_files) asks this rule at each input's one open and
// keeps the answer; the readers of the input words ask input_shape_of,
// which gives that answer, and nothing else asks the system what an input
// is or how large it is.
#pragma once

#include <string>

#include "util/jx_types.h"

enum class input_kind { file, device, stream, folder };

struct input_shape {
  input_kind kind = input_kind::file;
  // Bytes: a file's length, a device's size; 0 for a stream or a folder.
  ulong64 size = 0;
  // Where it is: the file system and inode of the node opened, and for a
  // device (block or character) its number.
  ulong64 device = 0, inode = 0, number = 0;
  // A stream that is a pipe (a FIFO, an anonymous pipe) or a socket, not a
  // character device.
  bool pipe = false, socket = false;

  bool is_file() const { return kind == input_kind::file; }
  bool is_device() const { return kind == input_kind::device; }
  bool is_stream() const { return kind == input_kind::stream; }
  bool is_folder() const { return kind == input_kind::folder; }
  // A file or a block device: bytes that can be read at any place, and
  // whose size is known before they are read.
  bool is_random() const { return is_file() || is_device(); }
  // The same file or device as other (a device by its number, whatever
  // node names it).
  bool same_as(const input_shape& other) const;
};

// The rule: the shape of the file open as fd. False, with errno's value in
// error, when it cannot be had (fd not open, a device whose size the
// kernel does not give).
bool descriptor_input_shape(int fd, input_shape& shape, int& error);

// The shape of the input at path, open as fd (a descriptor of the same
// file, or -1): the answer the held set kept at the input's one open when
// it holds path, else the rule asked of fd; with fd -1 and path not held,
// of what the path leads to now, opened for the question alone (read-only,
// never waiting for a FIFO's writer). False, with error, when neither
// answers.
bool input_shape_of(const std::string& path, int fd, input_shape& shape, int& error);

// Why a word that reads its input at random (at any place) cannot read a
// stream: "a pipe cannot be read at random; save it to a file first" (a
// character device or a socket is named as such).
std::string stream_refusal(const input_shape& shape);

// Why a word that reads a file refuses a folder.
extern const char* const FOLDER_REFUSAL;  // "a folder, not a file"

// Every refusal of what an input word names is said in one form, the word,
// the path as given and the reason ("-image /cases: a folder, not a
// file"); the walker says it after its name ("brimlock32: ").
std::string input_refusal(const std::string& word, const std::string& path, const std::string& reason);
