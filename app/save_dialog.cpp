/*
 * Runs the system save dialog over a list of file types and turns its answer into a path plus an
 * index into that list. AskSavePath packs the types into the dialog's filter string, then lets
 * FilterOfPath override the type picked in the list when the typed extension belongs to another
 * one. The message boxes are separate and serve callers whose write fails afterwards.
 */
#include "app/save_dialog.h"

#include <commdlg.h>

#include <cwctype>
#include <vector>

namespace {

// Names up to the longest path the system takes.
constexpr DWORD kNameLength = 32768;

// Each label and pattern ends in its own null, and one more null closes the list, which is how the
// dialog finds its end.
std::wstring FilterList(std::span<const SaveFilter> filters) {
  std::wstring list;
  for (const SaveFilter& filter : filters) {
    list += filter.label;
    list += L'\0';
    list += filter.pattern;
    list += L'\0';
  }
  list += L'\0';
  return list;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring Wide(const std::string& utf8) {
  // A source length of -1 makes the count include the terminating null, which the resize below
  // cuts off again.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring(utf8.begin(), utf8.end());
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), length);
  text.resize(static_cast<size_t>(length) - 1);
  return text;
}

}  // namespace

int FilterOfPath(const std::filesystem::path& path, std::span<const SaveFilter> filters,
                 int chosen) {
  // extension() keeps the dot and the filters leave it out, so a dot is added before comparing:
  // "a.PNG" matches "png".
  const std::wstring extension = Lower(path.extension().wstring());
  for (size_t i = 0; i < filters.size(); ++i) {
    if (extension == L"." + Lower(filters[i].extension)) return static_cast<int>(i);
  }
  return chosen;
}

std::optional<SaveChoice> AskSavePath(HWND owner, const wchar_t* title,
                                      std::span<const SaveFilter> filters) {
  if (filters.empty()) return std::nullopt;
  std::vector<wchar_t> name(kNameLength, L'\0');
  const std::wstring list = FilterList(filters);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = list.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = kNameLength;
  dialog.lpstrTitle = title;
  dialog.lpstrDefExt = filters[0].extension;
  dialog.Flags =
      OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;

  SaveChoice choice;
  choice.path = name.data();
  const int last = static_cast<int>(filters.size()) - 1;
  // The dialog counts filters from 1. Anything outside the list falls back to the first entry, so
  // the index is valid below.
  int chosen = static_cast<int>(dialog.nFilterIndex) - 1;
  if (chosen < 0 || chosen > last) chosen = 0;
  // The dialog gives a name without an extension the chosen filter's; one typed with another
  // filter's extension is written as that type.
  choice.filter = FilterOfPath(choice.path, filters, chosen);
  if (!choice.path.has_extension()) {
    choice.path += L".";
    choice.path += filters[static_cast<size_t>(choice.filter)].extension;
  }
  return choice;
}

void ShowSaveError(HWND owner, const std::string& text) {
  MessageBoxW(owner, Wide(text).c_str(), L"Sferion", MB_SYSTEMMODAL | MB_ICONWARNING);
}

void ShowOutOfMemory(HWND owner) {
  MessageBoxA(owner, "Out of memory.", "Sferion", MB_SYSTEMMODAL | MB_ICONWARNING);
}
