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

// The largest sample a module may declare, in bytes (as the reference players take it): a
// larger one is refused, also in a file cut short.
constexpr std::uint32_t kMaxSampleBytes = 256u << 20;

// A loaded module, or nullptr with `error` saying what is wrong and where. A file that ends
// inside its sample data or its last instruments' headers (a download cut short) loads with
// what is there: the missing part of a sample is silence, missing instruments are empty, and
// `missing` (when given) says what was missing and from which offset; otherwise it is cleared.
ModulePtr loadXm(const std::uint8_t* data, std::size_t size, std::string* error, std::string* missing = nullptr);
ModulePtr loadXmFile(const std::string& path, std::string* error, std::string* missing = nullptr);

std::string moduleName(const Module& module);
std::uint32_t moduleChannels(const Module& module);
std::uint32_t moduleSongLength(const Module& module);

}  // namespace kit
