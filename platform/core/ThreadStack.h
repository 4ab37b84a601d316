// ThreadStack: giving back what a thread's stack no longer holds. A relayed
// connection's thread goes deep while it routes (name look-ups, the TLS
// handshake) and then waits for hours in a shallow pump; the pages touched on
// the way down stay resident until the thread ends, and after it, in the
// system's cache of thread stacks. Releasing them once the deep part is over
// keeps an idle connection light.
#pragma once

// Gives the system back the pages of the calling thread's stack below the
// current frame (a small margin left), which no live frame uses; they come
// back zero-filled if the thread goes that deep again. For threads made with
// a stack of their own (not the process's first thread). Best effort.
void ReleaseStackBelowHere();
