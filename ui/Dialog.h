// The dialog procedures, the folder browser and the two dialog helpers.
#pragma once

#include "common/SFXwin.h"

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FileExistProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswdProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DlgNewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool BrowseForDestination(HWND owner, char* path);
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data);
void AddNewButton(HWND browser);
LRESULT CALLBACK BrowseSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void CenterOnScreen(HWND window);
void EnableChildControls(HWND dialog, BOOL enable);
BOOL CALLBACK EnableChildProc(HWND child, LPARAM enable);
