#pragma once
// Opening files for reading without ever waiting: only a regular file is opened. A FIFO would
// block the open until a writer came, a device could hand out data for ever.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A descriptor of the regular file `path`, or -1 with `err` set to the errno value that says why
// (EACCES for something that is not a regular file) and `why`, when given, saying it in words.
int openRegularFile(const std::string& path, int& err, std::string* why = nullptr);

// The whole of the regular file `path` when it is at most `maxBytes` long; the size is checked
// before anything is read. Nothing, with `why` saying what is wrong, otherwise.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes,
                                                         std::string* why);

}  // namespace host
