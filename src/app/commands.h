#pragma once
// The zorv commands. Each takes the arguments after its own name and returns the exit
// status (cli::kOk, kFailed or kUsage).

#include "app/cli.h"

namespace zorv::cli {

int cmdSetup(Args args);
int cmdScript(Args args);
int cmdSim(Args args);
int cmdRecord(Args args);
int cmdRepair(Args args);
int cmdConvert(Args args);
int cmdExport(Args args);
int cmdInfo(Args args);
int cmdFilter(Args args);
int cmdStim(Args args);
int cmdTracker(Args args);
int cmdEp(Args args);
// Only where the windows are built (it draws as the oscilloscope window does).
int cmdScope(Args args);

}  // namespace zorv::cli
