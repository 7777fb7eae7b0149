#pragma once
// Saving files from the main window: the system's save dialog answered with a file name, the
// message box that names a file read back, folders of the test's own, and the files decoded.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/shell_fixture.h"
#include "tests/support/png_reader.h"


// Controls of the system's file dialogs (edt1, cmb13 and cmb1 of <dlgs.h>, which cannot be
// included on its own): the file name as an edit box (Wine) or a combo box (Windows), and
// the list of types.
inline constexpr int kFileNameEdit = 0x480;
inline constexpr int kFileNameCombo = 0x47c;
inline constexpr int kFileTypeList = 0x470;

// Answers the save dialog with this caption: types `path` into its file name field and presses
// Save. Wine's dialog has the field as an edit box, newer Windows as a combo box.
inline void WhenSaveDialogAppears(const char* caption, const std::filesystem::path& path) {
  const std::wstring name = path.wstring();
  WhenWindowAppears(caption, [name](HWND dialog) {
    HWND field = GetDlgItem(dialog, kFileNameEdit);
    if (!field) field = GetDlgItem(dialog, kFileNameCombo);
    SetWindowTextW(field, name.c_str());
    PressButton(dialog, IDOK);
  });
}

// The next message box captioned "Sferion" (the main window has that caption too) is closed
// with OK once it is up, and its text kept in answeredMessage.
inline std::wstring answeredMessage;
inline UINT_PTR messageTimer = 0;

inline void CALLBACK AnswerMessageBox(HWND, UINT, UINT_PTR, DWORD) {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        char caption[64] = {}, type[64] = {};
        GetWindowTextA(window, caption, sizeof caption);
        GetClassNameA(window, type, sizeof type);
        if (!IsWindowVisible(window) || std::string(caption) != "Sferion" ||
            std::string(type) != "#32770") {
          return TRUE;
        }
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  if (!found) return;
  KillTimer(nullptr, messageTimer);
  messageTimer = 0;
  wchar_t shown[1024] = {};
  GetDlgItemTextW(found, 0xFFFF, shown, 1024);
  answeredMessage = shown;
  PressButton(found, IDOK);
}

inline void WhenMessageBoxAppears() {
  answeredMessage.clear();
  if (!messageTimer) messageTimer = SetTimer(nullptr, 0, 10, AnswerMessageBox);
}

// The message box's text as UTF-8, for failure output.
inline std::string Narrow(const std::wstring& text) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length > 0 ? length : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

// A fresh, empty folder in the temporary folder.
inline std::filesystem::path FreshFolder(const std::string& name) {
  wchar_t temporary[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temporary);
  std::filesystem::path folder = std::filesystem::path(temporary) / ("sferion-" + name);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  return folder;
}

// Runs a Unix shell line under the Wine drive and waits up to ten seconds for it to finish.
// Wine does not wait for Unix programs, so the line ends by creating a marker file that is
// watched for.
inline bool RunUnixShell(const std::string& line, const std::string& unixMarker,
                         const std::filesystem::path& marker) {
  std::error_code ignored;
  std::filesystem::remove(marker, ignored);
  std::string command = "start.exe /unix /bin/sh -c \"" + line + "; touch '" + unixMarker + "'\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 1000 && !std::filesystem::exists(marker, ignored); ++i) Sleep(10);
  return std::filesystem::remove(marker, ignored);
}

// The folder's name on the Unix side of the Wine drive; empty when it has none.
inline std::string UnixName(const std::filesystem::path& folder) {
  using UnixNameOf = char*(CDECL*)(const wchar_t*);
  const auto unixNameOf = reinterpret_cast<UnixNameOf>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
  if (!unixNameOf) return {};
  char* name = unixNameOf(folder.wstring().c_str());
  if (!name) return {};
  std::string text = name;
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

inline bool CanCreateFileIn(const std::filesystem::path& folder) {
  const std::wstring probe = (folder / "probe").wstring();
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  DeleteFileW(probe.c_str());
  return true;
}

// Runs `line` on the Unix side with the folder's Unix name for every %s; false when it could
// not be run to its end.
inline bool RunOnFolder(const std::filesystem::path& folder, const std::string& line) {
  const std::string name = UnixName(folder);
  const std::filesystem::path marker =
      folder.parent_path() / (folder.filename().string() + ".done");
  const std::string unixMarker = name + ".done";
  if (name.empty()) return false;
  std::string expanded;
  for (char c : line) expanded += c == '%' ? "'" + name + "'" : std::string(1, c);
  return RunUnixShell(expanded, unixMarker, marker);
}

// Makes the folder refuse new files on its Unix side: its write permission taken, and the
// immutable attribute set for a user whom permissions do not bind (root). False when it still
// takes files.
inline bool MakeReadOnly(const std::filesystem::path& folder) {
  return RunOnFolder(folder, "chmod 555 %; chattr +i % 2>/dev/null") && !CanCreateFileIn(folder);
}

inline void MakeWritable(const std::filesystem::path& folder) {
  RunOnFolder(folder, "chattr -i % 2>/dev/null; chmod 755 %");
}

inline std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    entries.push_back(entry.path().filename());
  }
  return entries;
}

// Runs `save`, a command whose save dialog has the caption `caption`, on `fileName` in a fresh
// folder that refuses new files: the message box must name the file, and nothing may be left
// in the folder. Skips where no folder can be made read-only.
template <typename Save>
void ExpectRefusedInReadOnlyFolder(const std::string& folderName, const char* fileName,
                                   const char* caption, Save save) {
  const std::filesystem::path folder = FreshFolder(folderName);
  if (!MakeReadOnly(folder)) GTEST_SKIP() << "the folder cannot be made read-only here";
  const std::filesystem::path file = folder / fileName;
  WhenMessageBoxAppears();
  WhenSaveDialogAppears(caption, file);
  save();
  MakeWritable(folder);
  EXPECT_NE(answeredMessage.find(file.wstring()), std::wstring::npos) << Narrow(answeredMessage);
  EXPECT_TRUE(FolderEntries(folder).empty());
}

inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The clipboard's CF_DIB as 0x00RRGGBB pixels, top row first; empty without one.
inline ReadBack ClipboardPicture(HWND owner) {
  ReadBack picture;
  if (!OpenClipboard(owner)) return picture;
  if (HANDLE data = GetClipboardData(CF_DIB)) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data));
    if (header && header->biBitCount == 24 && header->biHeight > 0) {
      picture.width = header->biWidth;
      picture.height = header->biHeight;
      const size_t rowBytes = ((picture.width * 24 + 31) / 32) * 4;
      const auto* rows = reinterpret_cast<const uint8_t*>(header) + header->biSize;
      for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = rows + (picture.height - 1 - y) * rowBytes;
        for (int x = 0; x < picture.width; ++x) {
          picture.pixels.push_back((row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x]);
        }
      }
    }
    GlobalUnlock(data);
  }
  CloseClipboard();
  return picture;
}

// A PNG file decoded by an independent reader, as 0x00RRGGBB pixels; empty when it is none.
inline ReadBack DecodePngFile(const std::filesystem::path& path) {
  const std::string bytes = FileText(path);
  ReadBack picture;
  int channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                           static_cast<int>(bytes.size()), &picture.width,
                                           &picture.height, &channels, 3);
  if (!decoded) return ReadBack{};
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  for (size_t i = 0; i < count; ++i) {
    picture.pixels.push_back((decoded[3 * i] << 16) | (decoded[3 * i + 1] << 8) |
                             decoded[3 * i + 2]);
  }
  stbi_image_free(decoded);
  return picture;
}
