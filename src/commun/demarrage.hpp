#pragma once
// What every entry of the program, and of each test program, does once before
// anything else runs: readying the cryptographic library behind the codes, the
// secrets and the transfer. And what the program's own entry adds, since its
// runs hold secrets: no core dump, a signal that ends it wipes them first, and
// what a run that died left behind is wiped.

namespace bv {

// Initialises libsodium, which must be done before any of its functions is used
// and before threads start; ends the process when it cannot (no random source).
void preparer_processus();

// For the whole run: no core dump and no other process of the user reading its
// memory; SIGTERM, SIGHUP and SIGINT end it only once the children it must not
// leave behind are ended (`arreter_enfants_retenus`), the listed secrets wiped
// and the listed temporaries removed (the signal then ends it as it would
// have); and the private folders that dead runs left are wiped now.
void preparer_programme();

}  // namespace bv
