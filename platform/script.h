// The scripted user's steps, shared by the message boxes and the dialog stand-in.
#pragma once

#include <string>
#include <vector>

struct ScriptAction {
  std::string verb;  // set, check, uncheck, press, expect, expect-checked, expect-hidden,
                     // expect-visible, text, shot, wait-for, wait-for-change ...
  int id = 0;
  std::string text;  // wait-for-change: the control's text when the step before was taken
};

struct ScriptStep {
  std::string caption;
  std::vector<ScriptAction> actions;
  int line = 0;
  bool during = false;  // for the window while it is at work
};

// The next step when it is meant for an idle window with this caption; the
// step is then taken (consumed). Null otherwise.
const ScriptStep* StandinTakeStep(const std::string& caption);
// The next step when it is a `during` step; not taken.
const ScriptStep* StandinNextDuringStep();
void StandinSkipStep();
// Checks a window that has just turned visible against the script's `never` lines.
void StandinScriptWindowShown(const std::string& caption);
// Steps not yet taken.
size_t StandinStepsLeft();
