// Stand-in: one reset for every service, used between tests.
#include "platform/faults.h"
#include "platform/registry.h"
#include "platform/standin.h"

void StandinResetScript();

void StandinReset() {
  StandinResetScript();
  StandinClearFaults();
  StandinRegistryClear();
  StandinSetModuleFile("");
}
