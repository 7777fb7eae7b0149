#pragma once
// Output files appear whole or not at all: the content goes to a temporary file beside the
// target, which replaces the target only once it is complete.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

// The path as UTF-8, for messages.
std::string PathText(const std::filesystem::path& path);

// `write` fills the open stream and returns false on failure. On any failure the target is left
// as it was, the temporary file is removed and `error` says what went wrong, naming the file.
// A path holds any name the system allows (on Windows the wide names of the save dialogs).
bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<bool(std::FILE*)>& write, std::string& error);
