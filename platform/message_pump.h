// Running the user-interface thread's pending events from inside a long operation (a transfer
// runs on that thread and blocks it; its progress notifications call ProcessMessages).
#pragma once

namespace platform {

// Runs the work due at the next pass (see RunAtNextPass), then dispatches the thread's pending
// window messages until the queue is empty, and returns; on an empty queue it costs one peek. A
// WM_QUIT met on the way is taken out of the queue (Windows hands it out whatever the filter) and
// kept instead of ending anything: the running operation goes on, later calls keep pumping, and
// the caller hands the quit back to the main loop with RepostQuit() once that operation has
// returned.
void ProcessMessages();

// True when ProcessMessages has taken a WM_QUIT that RepostQuit has not yet given back.
bool QuitReceived();
int QuitExitCode();

// Posts the kept WM_QUIT again (PostQuitMessage with its exit code) and forgets it, so the
// main loop ends as asked. Does nothing when no quit was kept.
void RepostQuit();

// Work due "the next time window events run" (Windows builds): a control's repaint that a value
// change asked for, done straight onto the window, because under Wine an invalidation and its
// WM_PAINT cost several times the drawing. Each pass of ProcessMessages runs the due work
// before it peeks, and RunEventLoop before it waits for a message; each piece
// runs once. One owner has at most one piece due: asking again while it is due changes nothing.
// An owner that goes away withdraws its piece. Whatever a piece throws reaches the caller of
// ProcessMessages or RunPassWork; the pieces after it stay due.
using PassWork = void (*)(void* owner);
void RunAtNextPass(void* owner, PassWork work);
void WithdrawPassWork(void* owner);
void RunPassWork();

// The thread's event loop: runs the due work before each wait, then waits for and dispatches
// messages until WM_QUIT, whose code it returns (Windows builds).
int RunEventLoop();

}  // namespace platform
