// Internal helpers shared by the framework's own sources.
#pragma once

#include <windows.h>

#include <string>

// The message box behind AfxMessageBox and CWinApp::DoMessageBox: owner and
// caption settled here, the type used as given.
int AfxShowMessageBox(LPCSTR text, UINT type);

// The program file name without folder and extension.
std::string AfxModuleTitle();

class CWnd;
// Runs wnd's WindowProc for one message under the dispatch guard.
LRESULT AfxDispatch(CWnd *wnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
