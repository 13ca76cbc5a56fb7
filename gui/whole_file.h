// One file written whole under a chosen name, or an "error" box and no new
// file (whatever stood under the name stays as it was).
#pragma once

#include <fx.h>

#include <string>

bool write_whole_file(FX::FXWindow* owner, const std::string& name, const std::string& bytes);
