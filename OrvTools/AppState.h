#pragma once
// Whether the application is terminating: long waits (tool runs, timed waits) stop
// polling once it is set.

namespace tw {

// Set when the main window has closed or the event loop is quitting.
void RequestTermination();
bool TerminationRequested();

} // namespace tw
