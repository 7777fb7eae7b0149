#pragma once
// Help > About: the program's title, its version and a one-line credit.

#include <windows.h>

#include <string>

// Modal; returns when the user closes the box.
void ShowAboutBox(HWND owner);

// "Sferion 1.0".
std::string AboutVersionLine();

// The credit line, as the box shows it.
std::string AboutCreditLine();
