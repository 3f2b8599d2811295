#pragma once
// The whole default data set written into one folder: thirteen pictures and the music. The
// browser build calls this in the page, so the data is made there instead of downloaded.
#include <filesystem>

namespace mk {

// Writes every file into `dir` (created when missing). False, with a message on standard
// error, when a file cannot be written.
bool writeDataSet(const std::filesystem::path& dir);

}  // namespace mk
