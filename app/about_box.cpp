/*
 * Runs the modal About box from the "AbBx" dialog template and builds the two text lines it shows.
 * The dialog procedure fills both controls once, at WM_INITDIALOG, and keeps no state between
 * messages. The credit is held as a table computed at compile time, and each use restores it into
 * a buffer on the caller's stack.
 */
#include "app/about_box.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "app/resource_ids.h"

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;

// The credit is kept scrambled in the program: every byte is stored with an offset added and is
// only restored for the moment it is handed to the control.
constexpr unsigned char kScrambleOffset = 0x2B;
constexpr char kCredit[] = "Apollonian sphere packings in 3-D";
constexpr size_t kCreditLength = sizeof kCredit - 1;

// The array reference ties the parameter to the length of kCredit, so a literal of another length
// does not compile. Each sum is cut to one byte: 'A' (0x41) is stored as 0x6C.
constexpr std::array<unsigned char, kCreditLength> Scramble(const char (&text)[kCreditLength + 1]) {
  std::array<unsigned char, kCreditLength> stored{};
  for (size_t i = 0; i < kCreditLength; ++i) {
    stored[i] = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) + kScrambleOffset);
  }
  return stored;
}

constexpr std::array<unsigned char, kCreditLength> kScrambledCredit = Scramble(kCredit);

// `buffer` needs room for kCreditLength + 1 characters: the table has no terminator, so one is
// added here.
void Unscramble(char* buffer) {
  for (size_t i = 0; i < kCreditLength; ++i) {
    buffer[i] = static_cast<char>(kScrambledCredit[i] - kScrambleOffset);
  }
  buffer[kCreditLength] = 0;
}

void ScrambleAgain(char* buffer) {
  for (size_t i = 0; i < kCreditLength; ++i) {
    buffer[i] = static_cast<char>(static_cast<unsigned char>(buffer[i]) + kScrambleOffset);
  }
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char credit[kCreditLength + 1];
      Unscramble(credit);
      SetDlgItemTextA(dialog, IDC_ABOUT_CREDIT, credit);
      ScrambleAgain(credit);
      SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, AboutVersionLine().c_str());
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

std::string AboutVersionLine() {
  char text[32];
  std::snprintf(text, sizeof text, "Sferion %d.%d", kVersionMajor, kVersionMinor);
  return text;
}

std::string AboutCreditLine() {
  char credit[kCreditLength + 1];
  Unscramble(credit);
  return credit;
}

void ShowAboutBox(HWND owner) {
  DialogBoxParamA(GetModuleHandle(nullptr), "AbBx", owner, AboutProc, 0);
}
