// One file written whole under a chosen name, or an "error" box and no new
// file (whatever stood under the name stays as it was). The file is made
// new, as the window's write guard allows with the open source as its input
// (disk/write_guard.h): an existing name is refused, the box saying why.
#pragma once

#include <string>

class CVormFX;

bool write_whole_file(CVormFX* window, const std::string& name, const std::string& bytes);
