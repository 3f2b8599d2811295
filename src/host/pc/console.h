#pragma once
// The text console. The show writes code page 437 bytes with "\n\r" line ends; the console turns
// them into UTF-8 for the terminal (0xFE is a filled square) unless raw output was asked for.
// Output is unbuffered: every call reaches standard output before it returns.
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>

namespace host {

void setRawConsole(bool raw);
void consoleWrite(const char* bytes, std::size_t length);
int consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A character stream over the console, flushed after every insertion.
std::ostream& consoleStream();

// Reads a line typed on the console (an answer to a question) from `in` into `line`, as fgets
// does; false at the end of the input. A stop request (Ctrl+C) while it waits is taken at once:
// the stop handler runs, and does not return.
bool consoleReadLine(std::FILE* in, char* line, int size);

// Where console bytes go: standard output by default; tests capture them.
void setConsoleCapture(std::string* capture);

// How far the console's text has come on its current line: the characters written since its
// last line feed or carriage return. A status line drawn below the text goes back there.
int consoleColumn();
// Runs before each piece of console text is written (a status line on the same terminal makes
// way for it); nullptr for none.
void setConsoleWriteHook(void (*hook)());

}  // namespace host
