#pragma once
// Start-up and the one way out of the program.

void initSystem();
// Releases the screen buffers, shuts the sound system down, prints the closing lines and exits
// with the message's first character as the status. Never returns.
[[noreturn]] void killProcess(const char* message);

// The show's entry once the host options are taken out: start-up, then the timeline.
[[noreturn]] void showMain(int argc, char** argv);
