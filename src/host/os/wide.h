#pragma once
// Paths and text cross between the program (UTF-8) and Windows (UTF-16) here, so that any file
// name opens. Only the Windows forms (windows/) use it.
#include <string>

namespace host::os {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

}  // namespace host::os
