// Internal helpers shared by the framework's own sources.
#pragma once

#include "afx/afx.h"

#include <string>

// text into buffer, cut to max - 1 bytes before a character, never inside one.
void AfxCopyText(LPSTR buffer, UINT max, const std::string &text);
// The resource of that id in the program's language, else in any language.
HRSRC AfxFindResource(UINT id, LPCWSTR type);

// The message box behind AfxMessageBox and CWinApp::DoMessageBox: owner and
// caption settled here, the type used as given.
int AfxShowMessageBox(LPCSTR text, UINT type);

// The program file name without folder and extension.
std::string AfxModuleTitle();

class CWnd;
// Runs wnd's WindowProc for one message under the dispatch guard.
LRESULT AfxDispatch(CWnd *wnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
