// What Sferion.exe tells Windows about itself, read from the built file's own resources: the
// manifest (common controls 6, per-monitor-v2 DPI awareness with a system-aware fallback, the
// supported systems) and the version information Explorer's properties show.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/child_process.h"

namespace {

// The text of the one XML element <tag ...>...</tag> or <tag .../> that contains `marker`.
std::string ElementWith(const std::string& xml, const std::string& tag, const std::string& marker) {
  // The search matches the start of a tag name, so "<dpiAware" also stops at "<dpiAwareness"; the
  // marker decides which element is meant.
  for (size_t at = xml.find("<" + tag); at != std::string::npos; at = xml.find("<" + tag, at + 1)) {
    const size_t close = xml.find("</" + tag + ">", at);
    const size_t selfClose = xml.find("/>", at);
    // The nearer of the two endings closes the element. A closing tag is three characters longer
    // than its name: for dpiAware that is 8 + 3 = 11. An ending that is not found counts as the
    // end of the text.
    const size_t end = std::min(close == std::string::npos ? xml.size() : close + tag.size() + 3,
                                selfClose == std::string::npos ? xml.size() : selfClose + 2);
    const std::string element = xml.substr(at, end - at);
    if (element.find(marker) != std::string::npos) return element;
  }
  return "";
}

std::string ManifestOf(const std::string& path) {
  // Loaded as a data file, the program is only mapped for its resources and none of its code runs.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return "";
  std::string text;
  // Type 24 is RT_MANIFEST, and 1 is the id under which a program carries its own manifest.
  if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // A resource has no terminating zero, so its size sets the length. The text is copied because
    // FreeLibrary takes the mapping away.
    if (data) text.assign(data, SizeofResource(module, found));
  }
  FreeLibrary(module);
  return text;
}

TEST(ProgramInfo, ManifestAsksForVisualStylesAndPerMonitorV2Awareness) {
  const std::string manifest = ManifestOf(ExePath());
  ASSERT_FALSE(manifest.empty()) << ExePath();
  // A manifest can hold several assemblyIdentity elements, the program's own among them; the
  // marker picks the one for the common controls.
  const std::string controls =
      ElementWith(manifest, "assemblyIdentity", "Microsoft.Windows.Common-Controls");
  EXPECT_NE(controls.find("version=\"6.0.0.0\""), std::string::npos) << controls;
  EXPECT_NE(controls.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << controls;

  const std::string awareness = ElementWith(manifest, "dpiAwareness", "WindowsSettings");
  // The element is a list in order of preference, and Windows takes the first entry it knows.
  // PerMonitorV2 must therefore open it and System must close it.
  EXPECT_NE(awareness.find(">PerMonitorV2,"), std::string::npos) << awareness;
  EXPECT_NE(awareness.find("System</"), std::string::npos) << awareness;
  // Systems that do not know dpiAwareness read this older element instead.
  EXPECT_NE(ElementWith(manifest, "dpiAware", ">true<"), "");
  // Windows 10 and 11, and 7.
  EXPECT_NE(ElementWith(manifest, "supportedOS", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"), "");
  EXPECT_NE(ElementWith(manifest, "supportedOS", "35138b9a-5d96-4fbd-8e2d-a2440225f93a"), "");
}

TEST(ProgramInfo, ProgramsWithTheManifestGetCommonControlsSix) {
  // This test program links the same resources, manifest included: its activation context sends
  // comctl32.dll to the side-by-side version 6 (Wine's DllGetVersion says 5 either way).
  ACTCTX_SECTION_KEYED_DATA data = {};
  // The call fails unless the structure states its size first.
  data.cbSize = sizeof data;
  // The lookup succeeds only if the active context redirects this DLL name. With flags of 0 no
  // context handle is returned, so there is nothing to release.
  ASSERT_TRUE(FindActCtxSectionStringA(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                       "comctl32.dll", &data))
      << GetLastError();
}

std::string VersionString(const std::vector<char>& info, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  // The block name is language 0409, US English, followed by code page 04B0, which is 1200 for
  // Unicode; a string stored under another pair is not found and gives "".
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
    return "";
  }
  // The length includes the terminating zero, so "1.0" reports 4 and yields 3 characters. The test
  // for 0 keeps the unsigned subtraction from wrapping around.
  return std::string(value, length ? length - 1 : 0);
}

TEST(ProgramInfo, VersionResourceNamesTheProgramAndItsVersion) {
  const std::string path = ExePath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  // A size of 0 means the file has no version information.
  ASSERT_GT(size, 0u) << path;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block is returned as a pointer into info, not as a copy, so info has to stay alive
  // and unchanged while fixed is used.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word is the major number and the low word the minor one.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(VersionString(info, "ProductName"), "Sferion");
  EXPECT_EQ(VersionString(info, "FileVersion"), "1.0");
  EXPECT_EQ(VersionString(info, "ProductVersion"), "1.0");
  EXPECT_EQ(VersionString(info, "OriginalFilename"), "Sferion.exe");
  EXPECT_NE(VersionString(info, "FileDescription").find("sphere packing"), std::string::npos);
  EXPECT_EQ(VersionString(info, "LegalCopyright").rfind("Copyright", 0), 0u);
}

}  // namespace
