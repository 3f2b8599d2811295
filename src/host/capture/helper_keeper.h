#pragma once
// The helpers end with this program, however it ends (kill -9 included): a small watcher, started
// with the first helper, holds the list of the helpers' process groups and reads a pipe that only
// this program writes. When the pipe closes (this program exited or was killed) it kills every
// group still listed. A helper's group is listed from its start until it has been collected.
namespace host {

// Starts the watcher when it is not running yet: before a helper starts, so that the helper is
// listed as soon as it runs.
void watchHelpers();
void keepWithProgram(int group);
void releaseFromProgram(int group);

}  // namespace host
