#pragma once

namespace PostedEvents {

// Waits until every event posted so far (queued calls, zero-delay timers'
// calls, notices raised "later") has been delivered: a marker posted now has
// run. Returns false if it did not within timeoutMs.
bool delivered(int timeoutMs = 5000);

} // namespace PostedEvents
