// The platform's own socket support, checked once at start-up before the
// socket library is bound: the program cannot serve anything on a system that
// does not let it make an IPv4 stream socket.
#pragma once

// True when an IPv4 stream socket can be made (it is closed again at once).
bool InitSocketSupport();
