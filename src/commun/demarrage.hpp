#pragma once
// What every entry of the program, and of each test program, does once before
// anything else runs: readying the cryptographic library behind the codes, the
// secrets and the transfer.

namespace bv {

// Initialises libsodium, which must be done before any of its functions is used
// and before threads start; ends the process when it cannot (no random source).
void preparer_processus();

}  // namespace bv
