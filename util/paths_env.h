// Paths in both worlds (Windows paths found on volumes, POSIX paths of this
// machine): splitting, separators, long-path prefixes, environment
// references, the program's own file and a few file/text helpers.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "util/jx_types.h"

// Splitting. Both separators are recognised, the backslash first.
bool split_parent_path_w(const std::wstring& path, std::wstring& parent, std::wstring& name);
bool split_parent_path(const std::string& path, std::string& parent, std::string& name);
bool split_parent_path_cstr(const char* path, std::string& parent, std::string& name);
bool split_parent_path_utf16(const ushort16* path, std::wstring& parent, std::wstring& name);
bool split_path_w(const std::wstring& path, std::wstring& dir, std::wstring& base, std::wstring& ext);
bool split_path(const char* path, std::string& dir, std::string& base, std::string& ext);
char extension_separator();
bool strip_trailing_slashes(std::string& path);
bool strip_trailing_slashes_w(std::wstring& path);

// Path forms.
bool normalise_path_slashes(std::string& path, bool expand);
void strip_long_path_prefix(std::string& path, bool keep_drive, bool globalroot_only);
void strip_long_path_prefix_w(std::wstring& path, bool keep_drive, bool globalroot_only);
std::string shadow_copy_device_prefix(bool lower_case, bool globalroot);
bool normalise_service_image_path(const char* image_path, std::string& out, const char* system_root);
bool device_serial_from_path(std::string& raw_field, std::string& serial, std::string& separator,
                             const std::string& path);

// Environment: %NAME% references are replaced by the variable's value.
// Meant for option and setting text only, never for names read from a volume.
std::string expand_env_vars(std::string& text, bool shadow_copy);
std::wstring expand_env_vars_w(std::wstring& text);

// The program's own file (the target of /proc/self/exe); empty on failure.
std::wstring exe_path_w();
std::string exe_path_narrow();

// Writes the entries as zone_info={"KEY":"VALUE";...}; with annotate a
// ZoneId value below 5 is followed by its zone's name. Nothing for none.
void print_zone_identifier(std::ostream& out, const std::map<std::string, std::string>& entries, bool annotate);
