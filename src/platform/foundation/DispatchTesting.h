#pragma once
// Test support of Dispatch: one process runs many tests, and work a test delayed
// on the real clock must not run in the next one.

namespace inkora::platform {

// Drops main-thread work given to Dispatch::mainAfter on the real clock that has
// not run yet. Main thread only.
void cancelDelayedMainWork();

// Timers of delayed main-thread work on the real clock still in the main loop
// (work due later than now, not yet run or cancelled). Main thread only.
int pendingDelayedMainTimers();

} // namespace inkora::platform
