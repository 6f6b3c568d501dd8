#pragma once
// Keeps a benchmark on one CPU: the client under test and the peer that answers it then
// share that CPU, as they would on a busy 1C server, and the other jobs of the machine move
// the timings less than when the scheduler spreads the two over free cores.

// Pins every thread the process has now to aCpu; threads started later inherit it from the
// thread that starts them. False when the system refuses (no such CPU, or not allowed).
bool pinProcessToCpu(int aCpu);

// The number of CPUs the system has configured.
int configuredCpus();
