#pragma once
// Giving the memory that freed heap blocks still occupy back to the system.
// The C library keeps freed blocks for later use, in one pool per thread
// that allocated them; after a large one-off pass (reading a library of a
// hundred thousand tracks) that memory stays counted against the program
// although nothing holds it any more.

namespace ulvoUtils::memory
{

// Hands the unused pages of every heap pool back; blocks in use stay where
// they are. Costs a walk over the free blocks: call it after a large pass,
// not per allocation. Does nothing where the C library cannot do it.
void returnFreedHeap();

} // namespace ulvoUtils::memory
