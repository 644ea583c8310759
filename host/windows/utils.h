#pragma once
// Start-up helpers of the Windows program: a console for debugging, and the command line as UTF-8.

#include <string>
#include <vector>

// Gives the process a console of its own (when a debugger runs it without one) and points the standard
// output and error streams at it.
void attachDebugConsole();

// The program's arguments without the program path, as UTF-8; empty when the command line can't be split.
std::vector<std::string> commandLineArguments();

// UTF-16 to UTF-8; no text, or text that is not valid UTF-16, gives the empty text.
std::string toUtf8(const wchar_t* text);
