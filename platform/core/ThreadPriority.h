// Thread priority: a thread whose work can wait (writing a log, looking
// something up for it) gives way to every other thread of the machine, so that
// it never takes time from the relay's connections on a busy machine.
#pragma once

// Gives the calling thread the lowest normal priority (nice 19), for this
// thread only. Best effort: a system that refuses leaves the priority as it was.
void LowerThisThreadsPriority();
