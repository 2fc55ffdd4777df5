// Stand-in: one reset for every service, used between tests.
#include "platform/faults.h"
#include "platform/launch.h"
#include "platform/registry.h"
#include "platform/standin.h"

void StandinResetScript();
void StandinResetWindowSystem();
void StandinResetDialogs();
void StandinResetBrowser();
void StandinResetTime();
void StandinResetNameQueries();
void StandinResetLoader();

// Each service's reset clears its own state; the registry clear also drops the read-failure switch
// and the open-key count, and the module file goes back to empty.
void StandinReset() {
  StandinResetScript();
  StandinResetDialogs();
  StandinResetBrowser();
  StandinResetWindowSystem();
  StandinResetTime();
  StandinResetNameQueries();
  StandinClearFaults();
  StandinRegistryClear();
  StandinResetLaunch();
  StandinSetModuleFile("");
  StandinResetLoader();
}
