// The user-interface thread's events: the pump a long operation runs them with (a transfer runs
// on that thread and blocks it; its progress notifications call ProcessMessages), the quit that
// pump keeps for later, the one piece of work due at the next pass of window events, the
// thread's event loop, and the clock and queue its input is judged by.
#pragma once

#include <cstdint>

namespace platform {

// Runs the work due (see RunAtNextPass), then dispatches the thread's pending window messages
// until the queue is empty, and returns; on an empty queue it costs one peek. A WM_QUIT met on
// the way is taken out of the queue (Windows hands it out whatever the filter) and kept instead
// of ending anything: the running operation goes on, later calls keep pumping, and the caller
// hands the quit back to the main loop with RepostQuit() once that operation has returned.
void ProcessMessages();

// Posts the kept WM_QUIT again (PostQuitMessage with its exit code) and forgets it, so the
// main loop ends as asked. Does nothing when no quit was kept.
void RepostQuit();

// Work due "the next time window events run" (Windows builds): the gauge's progress repaint,
// drawn straight onto the window, because under Wine an invalidation and its WM_PAINT cost
// several times the drawing. One slot: each pass of ProcessMessages, and of RunEventLoop before
// it waits for a message, empties it and then runs what it held, so the work runs once, may make
// itself due again, and is not due any more when it throws (the exception reaches the caller of
// the pass). Asking again while it is due changes nothing; another owner's work that is due is
// run first, so none is lost. An owner that goes away withdraws its work.
using PassWork = void (*)(void* owner);
void RunAtNextPass(void* owner, PassWork work);
void WithdrawPassWork(void* owner);

// The thread's event loop: runs the due work before each wait, then waits for and dispatches
// messages until WM_QUIT, whose code it returns (Windows builds).
int RunEventLoop();

// The millisecond tick count in the units and from the origin of message times (GetTickCount64:
// since the system started), without their 32-bit wrap; natively a steady clock's.
std::int64_t TickCount();

// Keys or mouse buttons wait in the thread's queue; natively never.
bool InputWaiting();

}  // namespace platform
