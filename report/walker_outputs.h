// The files a walker run writes (the rows' file, the debug log, the copy
// folder) against the files it reads. Before anything is made, every output
// is checked: none may be an input of the run by identity (the same device
// and inode, however the path reaches it: links, "..", /proc/self/fd/N), no
// two outputs may be one file (streams aside), and an existing file is
// written only with "-append". What is opened is checked again on its
// descriptor, so that a name switched after the check writes nothing.
#pragma once

#include <string>
#include <vector>

#include "fileio/output_file.h"
#include "util/jx_types.h"
#include "walk/mft_entries_ctx.h"

// A path of the run, with the option that names it.
struct run_path {
  std::string m_option;
  std::string m_path;
};

// A file the run reads, as its path named it when the run was checked.
struct run_input : run_path {
  ulong64 m_device = 0;
  ulong64 m_inode = 0;
};

// The inputs of the run ctx describes that exist: its source (the image,
// the device of "-drivenum", "-mounted_vmdk" or "-partition", every file of
// the "-vmdk" words, the exported $MFT, the INDX file) and the script.
std::vector<run_input> run_inputs(const mft_entries_ctx& ctx, const std::string& script);

// The paths the run writes: "-outfile", "-diags", "-action_copy_files".
std::vector<run_path> run_outputs(const mft_entries_ctx& ctx);

// True when every output may be made; else false with the refusal: an
// output that is an input (naming both), two outputs that are one file, an
// existing file ("-outfile", "-diags") without append.
bool outputs_allowed(const std::vector<run_path>& outputs, const std::vector<run_input>& inputs, bool append,
                     std::string& refusal);

// Opens output as output_file's rules say (open_output), then checks what
// was opened: a file that is one of the inputs is closed and refused, not a
// byte written. On success a file that holds bytes starts a new line. False
// with the whole message ("-diags x ...") otherwise.
bool open_run_output(output_file& file, const run_path& output, bool append, const std::vector<run_input>& inputs,
                     std::string& why);
