// Running the user-interface thread's pending events from inside a long operation (a transfer
// runs on that thread and blocks it; its progress notifications call ProcessMessages).
#pragma once

namespace platform {

// Dispatches the thread's pending window messages until the queue is empty, then returns; on an
// empty queue it costs one peek. A WM_QUIT met on the way is taken out of the queue (Windows
// hands it out whatever the filter) and kept instead of ending anything: the running operation
// goes on, later calls keep pumping, and the caller hands the quit back to the main loop with
// RepostQuit() once that operation has returned.
void ProcessMessages();

// True when ProcessMessages has taken a WM_QUIT that RepostQuit has not yet given back.
bool QuitReceived();
int QuitExitCode();

// Posts the kept WM_QUIT again (PostQuitMessage with its exit code) and forgets it, so the
// main loop ends as asked. Does nothing when no quit was kept.
void RepostQuit();

}  // namespace platform
