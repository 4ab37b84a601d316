// Asking the port helper for a privileged port (see platform/sockets/PortLoan.h).
#pragma once

namespace wslib {

// Asks the helper beside this library for a stream socket of family bound to
// the wildcard address and port (host byte order) and listening, and puts it in
// the place of fd, whose number stays the same. True when fd now refers to that
// socket; false (fd untouched) when there is no helper, it refused or it did
// not answer in time. The helper says on standard error why it refused.
bool BorrowBoundSocket(int fd, int family, unsigned port, bool v6only);

} // namespace wslib
