#pragma once
// What the standard descriptors are attached to, for the progress line and the console.
namespace host::os {

constexpr int kStdout = 1, kStderr = 2;


bool isTerminal(int fd);
// The width of the terminal `fd` is on in columns; 0 when it cannot be told.
int terminalColumns(int fd);
// Both descriptors are the same terminal (the progress line is then cleared before console text).
bool sameTerminal(int a, int b);

}  // namespace host::os
