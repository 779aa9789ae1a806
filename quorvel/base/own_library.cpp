#include "quorvel/base/own_library.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorvel {

void* load_own_library_symbol(std::string_view file, const char* symbol) {
  // By path rather than by file name: the loader would search the run path of the object that
  // calls dlopen, and an interposed dlopen (the address sanitizer's) makes that another object.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&load_own_library_symbol), &self) == 0 || self.dli_fname == nullptr) {
    throw std::runtime_error("cannot find the folder of the tool's libraries");
  }
  const std::string path = (std::filesystem::path(self.dli_fname).parent_path() / file).string();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(dlerror());
  void* found = dlsym(library, symbol);
  if (found == nullptr) throw std::runtime_error(dlerror());
  return found;
}

}  // namespace quorvel
