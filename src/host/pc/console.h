#pragma once
// The text console. The show writes code page 437 bytes with "\n\r" line ends; the console turns
// them into UTF-8 for the terminal (0xFE is a filled square) unless raw output was asked for.
// Output is unbuffered: every call reaches standard output before it returns.
#include <cstddef>
#include <ostream>
#include <string>

namespace host {

void setRawConsole(bool raw);
void consoleWrite(const char* bytes, std::size_t length);
int consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A character stream over the console, flushed after every insertion.
std::ostream& consoleStream();

// Where console bytes go: standard output by default; tests capture them.
void setConsoleCapture(std::string* capture);

}  // namespace host
