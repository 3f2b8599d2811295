#pragma once
// The fixed sequence of the show's phases, driven by the music's sync values. Never returns.
[[noreturn]] void runTimeline(int argc, char** argv);
