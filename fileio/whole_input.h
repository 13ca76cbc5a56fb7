// An input read whole, in order, as the input rule (fileio/input_kind)
// says what it is: a file or a block device as far as its size, a stream (a
// pipe, a character device) to its end; never more than a limit, and a
// folder not at all. For a word that takes its input whole (a file of INDX
// blocks), so a pipe is read as a file of the same bytes is.
#pragma once

#include <atomic>
#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Why an input was not read.
enum class whole_input_fault {
  none,
  folder,   // a folder: nothing read
  larger,   // more than the limit: a file or device not read at all, a
            // stream read no further than the limit
  empty,    // nothing in it
  failed,   // the open or a read failed: error says why
  stopped,  // the run's stop came while a stream was waited on
};

// Reads the input at path (held, see fileio/input_files: the file of its one
// open) into out. False with the fault (and error for failed) otherwise,
// out emptied. A stream is waited on as it is read (a FIFO's writer may
// come later), the run's stop (running turned false) looked at between
// short waits, so that it ends the read whenever it comes; no room beyond
// what was read, and never past limit bytes, is made.
bool read_whole_input(const std::string& path, ulong64 limit, byte_array& out, whole_input_fault& fault, int& error,
                      const std::atomic<bool>* running = nullptr);
