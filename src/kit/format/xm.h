#pragma once
// An Extended Module (XM) in memory, and its loader. Everything read from a file is checked
// against the data and the format's limits before use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kit {

struct Module;  // defined by the loader; the replayer reads it
struct ModuleDeleter {
  void operator()(Module* module) const;
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// The largest module file the loader takes, far beyond any real module: files are checked
// against it before they are read.
constexpr std::size_t kMaxModuleBytes = 256u << 20;

// A loaded module, or nullptr with `error` saying what is wrong and where.
ModulePtr loadXm(const std::uint8_t* data, std::size_t size, std::string* error);
ModulePtr loadXmFile(const std::string& path, std::string* error);

std::string moduleName(const Module& module);
std::uint32_t moduleChannels(const Module& module);
std::uint32_t moduleSongLength(const Module& module);

}  // namespace kit
