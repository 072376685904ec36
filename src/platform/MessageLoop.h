#pragma once
#include <QDateTime>
#include <functional>

// The places where the client lets pending events run in place instead of
// returning to the main loop (the connection waits, the timed wait, the
// incoming-line replies). None of them spins the processor.
namespace messageloop {

// Processes the pending events once, then returns.
void ProcessMessages();

// Processes events until the deadline has passed or the application is ending.
// A wait of zero or less returns at once without processing anything.
void WaitSeconds(double seconds);

// Processes events, sleeping while none arrive, until done() holds or the
// application is ending. done() is tested before each pass.
void WaitUntil(const std::function<bool()>& done);

// Set once a close has begun; every wait above ends as soon as it is set.
bool AppEnding();
void SetAppEnding(bool ending);

} // namespace messageloop
