// Limits of the running process that the program adjusts at its start.
//
// Every relayed connection holds two descriptors (the mail program's and the
// provider's), so the usual soft limit of 1024 open files is reached by a few
// hundred connections at once, while the hard limit allows far more. The
// program raises its soft limit to the hard one before the relay starts.
#pragma once

// Raises the soft limit of open descriptors (RLIMIT_NOFILE) to the hard limit.
// Where the hard limit is unlimited, the soft limit goes to the system's
// highest per-process number of descriptors instead (an unlimited soft limit
// is refused). Best effort: on failure the limit stays as it was and nothing
// is reported.
void RaiseDescriptorLimit();

// Keeps the memory allocator to a few arenas. By default it gives threads up
// to eight arenas per processor, and a relay with thousands of connection
// threads spreads its few allocations per connection over all of them, each
// with pages of its own half used; with four, an idle connection costs less
// resident memory, and the relay's threads allocate too seldom to wait on one
// another. Before the first thread starts.
void LimitMemoryArenas();
