// Stand-in: the scripted user and the message boxes it answers.
#include "platform/script.h"

#include <stdlib.h>

#include <sstream>

#include "platform/standin.h"
#include "platform/windows_internal.h"

namespace {
// Parsed `window` and `during` steps in script order; nextStep indexes the first step not yet
// taken, and StandinStepsLeft reports the difference.
std::vector<ScriptStep> steps;
// Captions from `never` lines; a "*" line matches any window that turns visible.
std::vector<std::string> neverCaptions;
size_t nextStep = 0;
// Kept across StandinLoadScript, which leaves it alone; only StandinResetScript empties it.
std::vector<std::string> problems;
std::vector<StandinMessageBox> boxes;
std::function<void(const StandinMessageBox&)> boxObserver;

// Strips spaces, tabs and carriage returns at both ends, e.g. "  Setup\r" gives a=2, b=6 and so
// "Setup"; an all-blank line gives "".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The low four bits of the box type pick its button set: MB_YESNO answers IDYES by default, and
// every other type answers IDOK.
int FirstButton(UINT type) { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; }
}  // namespace

// Replaces the steps and never lines but keeps earlier problems; each trimmed line that is not
// blank or a '#' comment splits into a verb and the rest.
void StandinLoadScript(const std::string& script) {
  steps.clear();
  neverCaptions.clear();
  nextStep = 0;
  std::istringstream in(script);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::string text = Trim(raw);
    if (text.empty() || text[0] == '#') continue;
    size_t space = text.find_first_of(" \t");
    std::string verb = text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    if (verb == "window" || verb == "during") {
      // The script line number is kept so later problems can name it.
      steps.push_back(ScriptStep{Trim(rest), {}, line, verb == "during"});
      continue;
    }
    if (verb == "never") {
      neverCaptions.push_back(Trim(rest));
      continue;
    }
    // An action with no step to belong to is reported and dropped.
    if (steps.empty()) {
      problems.push_back("script line " + std::to_string(line) + ": action before any window");
      continue;
    }
    ScriptAction action;
    action.verb = verb;
    // These verbs take the whole rest as text; the others read a leading number as the id, e.g.
    // "set 12 C:\x" gives id 12 and text "C:\x", and a non-number reads as 0.
    if (verb == "text" || verb == "owner" || verb == "key") {
      action.text = Trim(rest);
    } else {
      size_t gap = rest.find_first_of(" \t");
      std::string id = rest.substr(0, gap);
      action.id = atoi(id.c_str());
      action.text = gap == std::string::npos ? "" : rest.substr(gap + 1);
      if (verb == "shot") action.text = id;
    }
    // A press ends its step, so a later action in the same step is reported, yet still appended.
    if (!steps.back().actions.empty() && steps.back().actions.back().verb == "press")
      problems.push_back("script line " + std::to_string(line) + ": action after press in the same step");
    steps.back().actions.push_back(action);
  }
}

// As a step is taken, before it acts: a `during` step next notes the texts
// its `wait-for-change` actions must see change, in its window as it is now.
void NoteTextsBeforeChange() {
  // Runs only when the step now next is a `during` step; its wait-for-change actions then get the
  // control texts as they are at this moment.
  if (nextStep >= steps.size() || !steps[nextStep].during) return;
  ScriptStep& next = steps[nextStep];
  for (ScriptAction& action : next.actions) {
    if (action.verb != "wait-for-change") continue;
    HWND control = nullptr;
    // When several live top-level windows share the caption, the last one listed supplies the
    // control.
    for (HWND window : StandinTopLevelWindows())
      if (!window->destroyed && Trim(window->text) == next.caption) control = GetDlgItem(window, action.id);
    if (!control)
      problems.push_back("line " + std::to_string(next.line) + ": no control " + std::to_string(action.id) +
                         " in [" + next.caption + "] to watch for a change");
    // The snapshot overwrites the action's text; it is "" when no control was found.
    action.text = control ? control->text : "";
  }
}

// A `during` step is never taken here, only peeked at by StandinNextDuringStep; the step is
// consumed before the snapshot, so the snapshot is taken for the step after it.
const ScriptStep* StandinTakeStep(const std::string& caption) {
  // Script lines are trimmed, so captions compare without surrounding blanks.
  if (nextStep >= steps.size() || steps[nextStep].during || steps[nextStep].caption != Trim(caption)) return nullptr;
  const ScriptStep* step = &steps[nextStep++];
  NoteTextsBeforeChange();
  return step;
}

const ScriptStep* StandinNextDuringStep() {
  return nextStep < steps.size() && steps[nextStep].during ? &steps[nextStep] : nullptr;
}

// Moves past the next step whatever its kind, then snapshots texts for a following `during` step
// as StandinTakeStep does.
void StandinSkipStep() {
  ++nextStep;
  NoteTextsBeforeChange();
}

// Each matching never line adds a problem; the window is still shown.
void StandinScriptWindowShown(const std::string& caption) {
  for (const std::string& never : neverCaptions)
    if (never == "*" || Trim(caption) == never) problems.push_back("the window [" + Trim(caption) + "] showed");
}

size_t StandinStepsLeft() { return steps.size() - nextStep; }

const std::vector<std::string>& StandinScriptProblems() { return problems; }
void StandinScriptProblem(const std::string& problem) { problems.push_back(problem); }

// With no step for this caption, the type's first button answers; otherwise the step's actions
// check the box and the last press sets the answer.
int StandinAnswerMessageBox(const StandinMessageBox& box) {
  const ScriptStep* step = StandinTakeStep(box.caption);
  if (!step) return FirstButton(box.type);
  int answer = FirstButton(box.type);
  for (const ScriptAction& action : step->actions) {
    if (action.verb == "text") {
      if (action.text != box.text)
        StandinScriptProblem("line " + std::to_string(step->line) + ": box [" + box.caption + "] says \"" +
                             box.text + "\", expected \"" + action.text + "\"");
    } else if (action.verb == "press") {
      answer = action.id;
    } else if (action.verb == "owner") {
      // The owner is disabled while its box is open (see MessageBoxW).
      std::string owner = box.owner ? StandinText(box.owner) : "";
      // The owner passes only when it exists, its trimmed text matches and it is disabled, which
      // MessageBoxW arranges before asking.
      if (!box.owner || Trim(owner) != action.text || IsWindowEnabled(box.owner))
        StandinScriptProblem("line " + std::to_string(step->line) + ": box [" + box.caption + "] is owned by [" +
                             owner + "]" + (box.owner && IsWindowEnabled(box.owner) ? ", enabled" : "") +
                             ", expected [" + action.text + "], disabled");
    } else if (action.verb != "shot") {
      // `shot` is accepted silently; any other verb is reported as not applying.
      StandinScriptProblem("line " + std::to_string(step->line) + ": '" + action.verb +
                           "' does not apply to a message box");
    }
  }
  return answer;
}

// A null caption shows as "Error"; the owner is disabled before the observer and the scripted
// answer run, and is re-enabled only if it was enabled before, so an owner disabled earlier stays
// disabled.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  StandinMessageBox box{StandinUtf8(text), caption ? StandinUtf8(caption) : "Error", type, owner, 0};
  // As on Windows, the owner takes no input while its box is open.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  if (boxObserver) boxObserver(box);
  box.answer = StandinAnswerMessageBox(box);
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  // Recorded after answering, so each logged box carries its answer.
  boxes.push_back(box);
  return box.answer;
}

const std::vector<StandinMessageBox>& StandinMessageBoxes() { return boxes; }

void StandinOnMessageBox(std::function<void(const StandinMessageBox&)> observer) {
  boxObserver = std::move(observer);
}

void StandinResetScript() {
  steps.clear();
  neverCaptions.clear();
  nextStep = 0;
  problems.clear();
  boxes.clear();
  boxObserver = nullptr;  // a test's observer would outlive what it captured
}
