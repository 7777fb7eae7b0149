// Sferion.exe remembers its settings under HKEY_CURRENT_USER\Software\Sferion: what it wrote when
// it closed comes back at the next start, bad stored values give the defaults without a word,
// and Shift held at start ignores the stored settings. Each test leaves no key behind. Wine keeps
// menus inside their process, so the menu checks are looked at by the in-process tests below.
#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/menu_choices.h"
#include "app/remembered_settings_win.h"
#include "app/resource_ids.h"
#include "tests/app/child_process.h"
#include "tests/app/shell_fixture.h"

namespace {

using Stored = std::map<std::string, std::string>;

// Every remembered value as comparable text: "n:<number>" or "t:<text>".
Stored ReadStored() {
  Stored stored;
  // The settings passed in serve only as the list of values to look up, so their own contents
  // don't matter. The kind prefix keeps a number 5 ("n:5") apart from a text 5 ("t:5") when two
  // maps are compared.
  for (const NamedValue& value : ReadSettingsValues(SettingsToValues(RememberedSettings{}))) {
    stored[value.name] = value.kind == ValueKind::kNumber ? "n:" + std::to_string(value.number)
                         : value.kind == ValueKind::kText ? "t:" + value.text
                                                          : "other";
  }
  return stored;
}

// Gets the comparable text by a round trip through the registry, so expected values have passed
// through the same writing and reading as the program's. It overwrites the key and then deletes
// it: read whatever is still needed from the registry first, and write again before starting a
// child that should find settings.
Stored AsStored(const RememberedSettings& settings) {
  WriteSettingsValues(SettingsToValues(settings));
  Stored stored = ReadStored();
  ForgetSettings();
  return stored;
}

HWND MainWindowOf(Child& child) {
  // The search goes by window class and caption over the whole desktop, not by process. Callers
  // assert that the result is not null before they use it.
  return WaitForWindow(child.info.hProcess, [] { return FindWindowA("Korvane", "Sferion"); });
}

RECT WindowRect(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

void ExpectRect(const RECT& rect, int left, int top, int width, int height) {
  EXPECT_EQ(rect.left, left);
  EXPECT_EQ(rect.top, top);
  // A RECT's right and bottom lie just past the window, so the plain difference is the size: left
  // 60 and right 760 give 700.
  EXPECT_EQ(rect.right - rect.left, width);
  EXPECT_EQ(rect.bottom - rect.top, height);
}

// Closes the program the way the user does and waits for it.
void Close(Child& child, HWND main) {
  // Posted rather than sent, so the close queues behind commands a test has already posted to this
  // window, and they are handled first.
  PostMessage(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(child.WaitForExit(), 0u);
}

// Runs the real program as a child process. Before each test a fresh start and close records the
// default window place and the default stored values, which the tests then compare with.
class RememberedSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What a first start on a new machine leaves behind, and where its window was.
    Child child(ChildStart::kFresh);
    ASSERT_TRUE(child.started) << ExePath();
    HWND main = MainWindowOf(child);
    ASSERT_NE(main, nullptr);
    // Must be taken while the child still runs, as the window is gone after Close.
    firstRect_ = WindowRect(main);
    Close(child, main);
    // Read only after Close has waited for the process to end, because the settings are written on
    // closing.
    defaultsStored_ = ReadStored();
    ASSERT_FALSE(defaultsStored_.empty()) << "closing wrote no settings";
    // The same stored defaults in parsed form, as the base that Changed() starts from.
    defaults_ = SettingsFromValues(ReadSettingsValues(SettingsToValues(RememberedSettings{})),
                                   RememberedSettings{});
    // Removes what the fresh start wrote, so the test body begins without a key.
    ForgetSettings();
  }
  void TearDown() override { ForgetSettings(); }

  // Every setting moved away from what a first start has.
  RememberedSettings Changed() const {
    // Starting from the recorded defaults lets accelMouse below be flipped relative to them, and
    // any field not set here keeps its default.
    RememberedSettings s = defaults_;
    s.windowLeft = 60;
    s.windowTop = 50;
    s.windowWidth = 700;
    s.windowHeight = 560;
    s.windowMaximized = 0;
    s.viewElevation = -12.5f;
    s.viewRoll = 3;
    s.viewAzimuth = 123.25f;
    s.zoom = 4.5f;
    s.panX = -40;
    s.panY = 28;
    s.stereoMode = kStereoCross;
    s.shadingMode = kShadingToon;
    s.colourScheme = kSchemeR;
    s.hue = 210;
    s.lightCount = 5;
    // Each light gets its own pair of angles, so values stored under the wrong light would show:
    // light 0 has 7 and 80, light 3 has 40 and 53. All kMaxLights entries are filled, not just the
    // five in use.
    for (int i = 0; i < kMaxLights; ++i) {
      s.lightAzimuth[i] = 7 + 11 * i;
      s.lightPolar[i] = 80 - 9 * i;
    }
    s.ambient = 0.12f;
    s.diffuse = 0.55f;
    s.specular = 0.66f;
    s.shininess = 31;
    s.fogMode = kFogLinear;
    s.fogDensity = 0.0123f;
    s.fogStart = 7;
    s.fogCutoff = 42;
    s.backgroundLevel = 99;
    s.gamma = 2.25f;
    s.accelMouse = 1 - defaults_.accelMouse;
    s.calculation = {0, 9, 7};
    return s;
  }

  RECT firstRect_ = {};
  Stored defaultsStored_;
  RememberedSettings defaults_;
};

TEST_F(RememberedSettingsTest, EveryStoredSettingComesBackAndIsWrittenAgain) {
  const RememberedSettings changed = Changed();
  const Stored expected = AsStored(changed);
  // A value equal to its default would come back even if the program ignored the stored one, so
  // each must differ. WindowMaximized is exempt because Changed() sets it to 0, which may be the
  // default.
  for (const auto& [name, value] : expected) {
    if (name != "WindowMaximized") EXPECT_NE(value, defaultsStored_.at(name)) << name;
  }

  // Needed again, since AsStored deleted the key.
  ASSERT_TRUE(WriteSettingsValues(SettingsToValues(changed)));
  Child child(ChildStart::kRemembered);
  HWND main = MainWindowOf(child);
  ASSERT_NE(main, nullptr);
  ExpectRect(WindowRect(main), 60, 50, 700, 560);
  // With the key gone while the child runs, whatever is read after closing can only have been
  // written by the child.
  ForgetSettings();
  // What it writes on closing is what it was given: each setting arrived in the program.
  Close(child, main);
  const Stored written = ReadStored();
  for (const auto& [name, value] : expected) {
    // Each stereo frame turns the eye by +-0.45 degrees and back, which may move the last bit.
    if (name == "ViewAzimuth") {
      // substr(2) drops the two-character kind prefix, so "t:123.25" is compared as 123.25.
      EXPECT_NEAR(std::stod(written.at(name).substr(2)), changed.viewAzimuth, 1e-3);
    } else {
      EXPECT_EQ(written.at(name), value) << name;
    }
  }
}

TEST_F(RememberedSettingsTest, ChoicesMadeInTheProgramAreWrittenWithoutFullscreen) {
  {
    // The inner scope ends the first child's lifetime before the second one starts.
    Child child(ChildStart::kFresh);
    HWND main = MainWindowOf(child);
    ASSERT_NE(main, nullptr);
    SetWindowPos(main, nullptr, 80, 60, 640, 520, SWP_NOZORDER);
    // Fullscreen comes last, so the program is closed while in it, and the place stored must still
    // be the window's 80, 60, 640 by 520.
    for (int id : {CMD_STEREO_RED_GREEN, CMD_SHADE_SHADOW, CMD_COLOUR_Z, CMD_ACCEL_MOUSE,
                   CMD_FULLSCREEN}) {
      PostMessage(main, WM_COMMAND, id, 0);
    }
    Close(child, main);
  }
  const Stored stored = ReadStored();
  // Literal numbers rather than the enum names: renumbering the modes would change what settings
  // already stored mean, and fails here.
  EXPECT_EQ(stored.at("Stereo"), "n:1");
  EXPECT_EQ(stored.at("Shading"), "n:1");
  EXPECT_EQ(stored.at("ColourScheme"), "n:4");
  EXPECT_EQ(stored.at("AccelMouse"), "n:" + std::to_string(1 - defaults_.accelMouse));

  Child child(ChildStart::kRemembered);
  HWND main = MainWindowOf(child);
  ASSERT_NE(main, nullptr);
  ExpectRect(WindowRect(main), 80, 60, 640, 520);
  Close(child, main);
}

TEST_F(RememberedSettingsTest, BadStoredValuesGiveTheDefaultsSilently) {
  // A complete valid set goes in first and single values are then spoiled, so the test also shows
  // that the good neighbours survive.
  ASSERT_TRUE(WriteSettingsValues(SettingsToValues(Changed())));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  const auto text = [key](const char* name, const char* value) {
    // The length of a REG_SZ value includes the terminating zero.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(strlen(value) + 1));
  };
  const auto number = [key](const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  };
  const BYTE bytes[3] = {1, 2, 3};
  // The text holds the same 5 that Changed() uses, so a reader that converted it would end up with
  // a value other than the default.
  text("LightCount", "5");                                  // wrong type
  RegSetValueExA(key, "Gamma", 0, REG_BINARY, bytes, 3);    // wrong type
  number("Stereo", 9);                                      // out of range
  number("WindowWidth", 5);                                 // out of range
  // As a signed 32-bit number this is -65536.
  number("WindowLeft", 0xFFFF0000);                         // far off the screen
  // Every ordered comparison with NaN is false, so a range check that only looks for too small or
  // too large would let it through.
  text("Zoom", "nan");
  text("FogDensity", "-1e-9");
  text("Shininess", "x");
  RegCloseKey(key);
  const char* bad[] = {"LightCount", "Gamma", "Stereo", "WindowWidth", "WindowLeft",
                       "Zoom",       "FogDensity", "Shininess"};

  Child child(ChildStart::kRemembered);
  HWND main = MainWindowOf(child);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Error"), nullptr);
  // WindowTop 50 and WindowHeight 560 were valid, yet the first start's rectangle is expected: one
  // bad part discards the stored place entirely.
  ExpectRect(WindowRect(main), firstRect_.left, firstRect_.top, firstRect_.right - firstRect_.left,
             firstRect_.bottom - firstRect_.top);
  Close(child, main);

  // Has to come before AsStored, which replaces and then deletes what the child wrote.
  const Stored stored = ReadStored();
  const Stored good = AsStored(Changed());
  for (const char* name : bad) EXPECT_EQ(stored.at(name), defaultsStored_.at(name)) << name;
  EXPECT_EQ(stored.at("WindowTop"), defaultsStored_.at("WindowTop"));  // the window as a whole
  EXPECT_EQ(stored.at("Hue"), good.at("Hue"));
  EXPECT_EQ(stored.at("Light3Polar"), good.at("Light3Polar"));
  EXPECT_EQ(stored.at("Shading"), good.at("Shading"));
}

TEST_F(RememberedSettingsTest, ShiftAtStartGivesTheDefaults) {
  ASSERT_TRUE(WriteSettingsValues(SettingsToValues(Changed())));
  // Held on the shared screen until the program's window is up; released however the test ends.
  struct HeldShift {
    HeldShift() { Send(0); }
    ~HeldShift() { Send(KEYEVENTF_KEYUP); }
    static void Send(DWORD flags) {
      INPUT input = {};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = VK_SHIFT;
      input.ki.dwFlags = flags;
      SendInput(1, &input, sizeof input);
    }
  };
  // The optional allows an early release through reset(), while its destructor still lets go of
  // the key when an assertion leaves the test.
  std::optional<HeldShift> shift(std::in_place);
  // The high bit means the key is down now; without this check, a key press that never arrived
  // would look like a failure of the program.
  ASSERT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  Child child(ChildStart::kRemembered);
  HWND main = MainWindowOf(child);
  shift.reset();
  ASSERT_NE(main, nullptr);
  const RECT rect = WindowRect(main);
  ExpectRect(rect, firstRect_.left, firstRect_.top, firstRect_.right - firstRect_.left,
             firstRect_.bottom - firstRect_.top);
  Close(child, main);
  // Compares the whole map: closing has also replaced the changed values in the registry with the
  // defaults.
  EXPECT_EQ(ReadStored(), defaultsStored_);
}

// The same settings taken up by a program started in this process.
class RestoreInProcessTest : public ShellTest {
 protected:
  void TearDown() override {
    // The window is destroyed first, so the key is deleted after anything its closing might write.
    ShellTest::TearDown();
    ForgetSettings();
  }
};

TEST_F(RestoreInProcessTest, MenuChecksAndRecordsFollowTheStoredSettings) {
  RememberedSettings stored = CaptureShellSettings(app());
  stored.stereoMode = kStereoParallel;
  stored.shadingMode = kShadingToon;
  stored.colourScheme = kSchemeIndex;
  stored.accelMouse = app().shell.accelMouse ? 0 : 1;
  stored.backgroundLevel = 200;
  stored.gamma = 2.5f;
  stored.lightCount = 4;
  stored.zoom = 9;
  stored.windowLeft = 70;
  stored.windowTop = 40;
  stored.windowWidth = 600;
  stored.windowHeight = 500;
  ASSERT_TRUE(WriteSettingsValues(SettingsToValues(stored)));
  // Applies the stored settings to the program already running in this process, whose menu can be
  // inspected directly.
  LoadRememberedSettings(app());
  PumpMessages();

  // Checks each entry of the group, so a check mark left on the earlier choice fails as well as
  // one missing from the new.
  for (int i = 0; i < kStereoModeCount; ++i) {
    EXPECT_EQ(Checked(kStereoCommands[i]), i == kStereoParallel) << i;
  }
  for (int i = 0; i < kShadingModeCount; ++i) {
    EXPECT_EQ(Checked(kShadingCommands[i]), i == kShadingToon) << i;
  }
  for (int i = 0; i < kColourSchemeCount; ++i) {
    EXPECT_EQ(Checked(kColourSchemeCommands[i]), i == kSchemeIndex) << i;
  }
  EXPECT_EQ(Checked(CMD_ACCEL_MOUSE), stored.accelMouse != 0);
  // The shell holds this switch as a menu flag, MF_CHECKED or 0, while the stored setting is 1 or
  // 0.
  EXPECT_EQ(app().shell.accelMouse, stored.accelMouse ? MF_CHECKED : 0);
  EXPECT_EQ(app().view.stereoMode, kStereoParallel);
  EXPECT_EQ(app().view.zoom, 9.0f);
  // The index of the last light, one less than the stored count of 4.
  EXPECT_EQ(app().settings.lastLightIndex, 3);
  EXPECT_FLOAT_EQ(static_cast<float>(app().gamma.gamma), 2.5f);
  // The pane's brush follows the restored level through the restored gamma.
  LOGBRUSH brush = {};
  GetObject(app().shell.paneBrush, sizeof brush, &brush);
  const int grey = PaneBrushGrey(app().gamma, 200);
  EXPECT_EQ(brush.lbColor, RGB(grey, grey, grey));
  ExpectRect(WindowRect(app().shell.mainWindow), 70, 40, 600, 500);
  RECT pane;
  GetClientRect(app().shell.viewPane, &pane);
  // A client rectangle starts at 0, 0, so right and bottom are the pane's size, which the image
  // must have taken on after the restored resize.
  EXPECT_EQ(app().frame.imageWidth, pane.right);
  EXPECT_EQ(app().frame.imageHeight, pane.bottom);

  // Stepping through every choice by command afterwards moves the checks from where they are.
  Command(CMD_STEREO_OFF);
  EXPECT_TRUE(Checked(CMD_STEREO_OFF));
  EXPECT_FALSE(Checked(CMD_STEREO_PARALLEL));
}

TEST_F(RestoreInProcessTest, DisplayGammaWinsOverTheStoredGamma) {
  RememberedSettings stored = CaptureShellSettings(app());
  stored.gamma = 2.5f;
  ASSERT_TRUE(WriteSettingsValues(SettingsToValues(stored)));
  SetEnvironmentVariableA("DISPLAY_GAMMA", "1.1");
  // The base class's TearDown is called on purpose: this fixture's own would also delete the key
  // just written. The restart happens with the variable set, and loading follows it, so the stored
  // 2.5 gets its chance to replace 1.1.
  ShellTest::TearDown();
  ShellTest::SetUp();
  LoadRememberedSettings(app());
  // The environment belongs to the whole process, so the variable is removed before later tests
  // start the program.
  SetEnvironmentVariableA("DISPLAY_GAMMA", nullptr);
  EXPECT_FLOAT_EQ(static_cast<float>(app().gamma.gamma), 1.1f);
}

TEST_F(RestoreInProcessTest, FullscreenIsRememberedAsTheWindowItLeft) {
  SetWindowPos(app().shell.mainWindow, nullptr, 90, 30, 620, 480, SWP_NOZORDER);
  Command(CMD_FULLSCREEN);
  ASSERT_EQ(app().shell.fullscreenActive, 1);
  // Captured while fullscreen is still active, so the numbers must come from the remembered
  // window, not from its present size.
  const RememberedSettings captured = CaptureShellSettings(app());
  EXPECT_EQ(captured.windowLeft, 90);
  EXPECT_EQ(captured.windowTop, 30);
  EXPECT_EQ(captured.windowWidth, 620);
  EXPECT_EQ(captured.windowHeight, 480);
  EXPECT_EQ(captured.windowMaximized, 0);
}

}  // namespace
