#pragma once
// The goods upload of every scale family against its protocol floor, pinned to one CPU.
//
// For each family and size: the component driven as 1C drives it (SetParameter, Open,
// UploadGoods in tables of 200 with the log on, Close) uploads a catalogue to the family's
// answering peer, which keeps the requests; then a raw client sends the very same requests
// to the same peer, waiting for each answer before the next. The two roads alternate, run
// after run, and each size prints the medians: the wall time of each road, the ratio of
// library to floor, and the same ratio of the CPU time the process spent.

// Whether the command line asks for this comparison: it names a model with --model.
bool asksForUploadComparison(int argc, char** argv);

// Runs it: bench_upload --model smart|ls|lsm3|all [--model ...] [--cpu N] [--runs N]
// [sizes...]; the settings must be loaded. Returns the process's exit code.
int runUploadComparison(int argc, char** argv);
