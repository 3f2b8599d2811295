#pragma once
// PNG snapshots of the scanned-out picture at chosen clock times: each from the first refresh at
// or after its time, shown or not (before a seek's start too), named snap-<seconds>.png with three
// decimals ("snap-60.000.png") in the snapshot folder.
#include <string>
#include <vector>

#include "host/pc/machine.h"

namespace host {

// Makes the snapshot folder (with its parents) when it is missing. False, with `error` saying
// why, when it cannot be made or is not a folder.
bool prepareSnapshotFolder(const DisplayOptions& options, std::string* error);
// Takes the snapshots options.snapSeconds asks for into options.snapDir from the machine's next
// refresh on (after configureDisplay); none asked: the machine takes no picture for them.
void scheduleSnapshots(const DisplayOptions& options);
// The times asked for that no refresh reached, in order: the show ended before them. Standard
// error names them when the run ends (sayMissedSnapshots).
std::vector<double> missedSnapshots();
void sayMissedSnapshots();
// A snapshot could not be written (standard error said which and why).
bool snapshotsFailed();
// The file name of the snapshot at `seconds`.
std::string snapshotName(double seconds);

}  // namespace host
