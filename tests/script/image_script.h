// The walker tab's script of a row set for an image file, as the tests of
// the tab's scripts write it: the walker's bodyfile rows, host "lab".
#pragma once

#include <sstream>
#include <string>

#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"

namespace nesk_test {

// compose_brimlock_script's verdict for tab on image, with the script's
// text, its run folder, its results file and why it was refused.
inline bool image_script(const brimlock_tab& tab, const std::string& image, std::string& text, std::string& run_folder,
                         std::string& results_file, std::string& refused) {
  brimlock_script_input in;
  in.m_source_type = 3;
  in.m_source_text = image;
  in.m_host_name = "lab";
  in.m_output_format = 71;
  std::ostringstream script;
  const bool written = compose_brimlock_script(tab, in, script, run_folder, results_file, true, refused);
  text = script.str();
  return written;
}

}  // namespace nesk_test
