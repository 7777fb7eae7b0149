#pragma once
// Opens the settings dialogs for real, from the program's own templates, with a hidden owner
// window and records the test owns; the shell's side of the host records every call so that
// tests can check what a dialog asked for.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_host.h"
#include "app/dialogs/dialog_ids.h"
#include "app/dialogs/settings_dialogs.h"
#include "packing/colour_schemes.h"
#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/view_state.h"
#include "tests/support/packing_run.h"

struct RedrawCall {
  bool reuseRaster, reuseRotation, presentOnly;
  bool operator==(const RedrawCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RedrawCall& call) {
  return out << "(" << call.reuseRaster << ", " << call.reuseRotation << ", " << call.presentOnly
             << ")";
}

// The visible top-level window of this thread with this caption. Other test programs may show
// the same dialogs on the same display at the same time.
inline HWND FindThreadWindow(const std::string& caption) {
  struct Search {
    const std::string& caption;
    HWND found = nullptr;
  } search{caption};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(data);
        char text[256] = {};
        GetWindowTextA(window, text, sizeof text);
        if (search.caption != text || !IsWindowVisible(window)) return TRUE;
        search.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Runs `action` on the visible top-level window with this caption once it exists. The timer
// fires inside the modal loop of a dialog box, so the action may end that loop.
inline void WhenWindowAppears(const char* caption, std::function<void(HWND)> action) {
  struct Pending {
    std::string caption;
    std::function<void(HWND)> action;
    UINT_PTR timer = 0;
  };
  static std::unique_ptr<Pending> pending;
  pending = std::make_unique<Pending>(Pending{caption, std::move(action)});
  pending->timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
    if (!pending) return;
    HWND window = FindThreadWindow(pending->caption);
    if (window == nullptr) return;
    std::unique_ptr<Pending> found = std::move(pending);
    KillTimer(nullptr, found->timer);
    found->action(window);
  });
  ASSERT_NE(pending->timer, 0u);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A plain hidden window stands in for the main window.
    owner_ = CreateWindowExA(0, "STATIC", "dialog owner", WS_OVERLAPPED, 0, 0, 200, 100, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner_, nullptr);
    BuildGammaTables(settings, *tables, 1.7f);
    BuildSpecularTable(settings, settings.specular, settings.shininess);
    host_ = std::make_unique<DialogHost>(
        DialogHost{settings, *tables, run.colours, run.spheres, frame, view, 2.0f, 2.0f,
                   [this](Redraw reason) {
                     const FrameRequest request = FrameRequestFor(reason);
                     redraws.push_back(
                         {request.reuseRaster, request.reuseRotation, request.presentOnly});
                   },
                   [this] {
                     ++frames;
                     if (onRenderFrame) onRenderFrame();
                   },
                   [this](int grey) { brushGreys.push_back(grey); },
                   [this](const char* text) { statusTexts.emplace_back(text); },
                   [this](HWND dialog) { closed.push_back(dialog); }});
  }

  void TearDown() override {
    // Destroys the dialogs it owns as well.
    if (owner_) DestroyWindow(owner_);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  HWND owner() const { return owner_; }
  DialogHost& host() { return *host_; }

  // Forgets what the dialog asked for so far (its opening).
  void ClearCalls() {
    redraws.clear();
    frames = 0;
    brushGreys.clear();
    statusTexts.clear();
  }

  static void Scroll(HWND dialog, int bar, int code, int thumb = 0) {
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(code, thumb),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, bar)));
  }
  static int BarPosition(HWND dialog, int bar) {
    return GetScrollPos(GetDlgItem(dialog, bar), SB_CTL);
  }
  static std::pair<int, int> BarRange(HWND dialog, int bar) {
    int lo = -1, hi = -1;
    GetScrollRange(GetDlgItem(dialog, bar), SB_CTL, &lo, &hi);
    return {lo, hi};
  }
  static std::string Text(HWND dialog, int id) {
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
  }
  static std::string Caption(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
  }
  // One scroll of a bar: put at `start`, then moved by `code` (with `thumb`), it must stand at
  // `expected` and show it in its label (control bar + 10).
  struct BarStep {
    const char* what;
    int bar, start, code, thumb, expected;
  };
  // Each step on a dialog opened afresh by `open` and closed after.
  static void CheckBarSteps(const std::function<HWND()>& open,
                            const std::vector<BarStep>& steps) {
    for (const BarStep& step : steps) {
      HWND dialog = open();
      Scroll(dialog, step.bar, SB_THUMBPOSITION, step.start);
      ASSERT_EQ(BarPosition(dialog, step.bar), step.start) << step.what;
      Scroll(dialog, step.bar, step.code, step.thumb);
      EXPECT_EQ(BarPosition(dialog, step.bar), step.expected) << step.what;
      EXPECT_EQ(Text(dialog, step.bar + 10), std::to_string(step.expected)) << step.what;
      SendMessageA(dialog, WM_CLOSE, 0, 0);
    }
  }
  static void Press(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }

  // Gives the frame a colour buffer for a width x height image, as a rendered frame leaves it.
  void SizeFrame(int32_t width, int32_t height) {
    SetRasterGeometry(frame, width, height);
    bool reuse = false;
    PrepareFrameBuffers(frame, view, 2 * width, 2 * height, reuse);
    SetImageGeometry(frame, width, height);
    std::fill(frame.colourBuffer, frame.colourBuffer + frame.colourBufferValues, uint16_t{0});
  }

  RenderSettings settings;
  std::unique_ptr<GammaTables> tables = std::make_unique<GammaTables>();
  PackingRun run;
  FrameBuffers frame;
  ViewState view;

  std::vector<RedrawCall> redraws;
  int frames = 0;
  std::function<void()> onRenderFrame;
  std::vector<int> brushGreys;
  std::vector<std::string> statusTexts;
  std::vector<HWND> closed;

 private:
  HWND owner_ = nullptr;
  std::unique_ptr<DialogHost> host_;
};
