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

// Asking and telling the user, the progress of a run and the log, in one
// place (SFXtell.cpp); silent mode lives there alone.
int TellUser(HWND owner, const char* text, const char* caption, UINT type);  // a message box
bool AskPassword(bool again);  // false: the user gave up
bool AskOverwrite();           // ExistingFileName: true to overwrite
extern bool PasswordWasWrong;  // the password question says the last one was wrong
// The owner of a run's questions and boxes: the main dialog, made (hidden)
// by an unattended run when it first needs it; none in silent mode.
HWND RunOwner();
void RunUnattended();   // an unattended run, from the listing to the launch
HWND ShowRunDialog();   // the main dialog of an unattended run, made hidden
void StartProgress();
void ShowEntryProgress(const char* name);  // an entry is taken up
void EndProgress();                        // the status line keeps the last entry's name
bool OpenLog();                            // LogPath, from the command line
void LogLine(const char* first, const char* second);
void CloseLog(bool remove);                // after "exit code N"; remove: the log goes
