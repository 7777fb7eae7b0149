#pragma once
// The system's save dialog for the files the program writes, and the message box that names a
// file that could not be written.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

// One entry of the dialog's type list.
struct SaveFilter {
  const wchar_t* label;      // "PNG picture (*.png)"
  const wchar_t* pattern;    // "*.png"
  const wchar_t* extension;  // "png", without the dot
};

struct SaveChoice {
  std::filesystem::path path;
  int filter = 0;  // index into the filters: the type the name asks for
};

// Asks where to save, with an overwrite prompt; nothing when the user cancels. A name without
// an extension gets the chosen filter's; a name whose extension belongs to another filter
// selects that filter.
std::optional<SaveChoice> AskSavePath(HWND owner, const wchar_t* title,
                                      std::span<const SaveFilter> filters);

// The filter `path`'s extension belongs to (any case), else `chosen`.
int FilterOfPath(const std::filesystem::path& path, std::span<const SaveFilter> filters,
                 int chosen);

// Tells the user that a file could not be written; `text` (UTF-8) names it.
void ShowSaveError(HWND owner, const std::string& text);

// "Out of memory.", as the other commands say it; the program goes on.
void ShowOutOfMemory(HWND owner);
