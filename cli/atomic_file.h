#pragma once
// Output files appear whole or not at all: the content goes to a temporary file beside the
// target, which replaces the target only once it is complete.

#include <cstdio>
#include <functional>
#include <string>

// `write` fills the open stream and returns false on failure. On any failure the target is left
// as it was, the temporary file is removed and `error` says what went wrong.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write,
                         std::string& error);
