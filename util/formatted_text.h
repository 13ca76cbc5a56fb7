// printf-style formatting into a string.
#pragma once

#include <string>

// The text format makes of the arguments, whatever its length.
std::string formatted_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
