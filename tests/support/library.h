// Loads the shipped library by file name and resolves its exports by name,
// exactly as a host does (dlopen / LoadLibraryA and the platform's names).
#pragma once

#include <string>

#include "orvane_gl.h"

namespace orvtest {

// Path of the library built by this tree.
std::string LibraryPath();

struct Library {
  void *handle = nullptr;
#define ORV_TEST_EXPORT_MEMBER(name, argBytes) name##Proc name = nullptr;
  ORV_EXPORT_LIST(ORV_TEST_EXPORT_MEMBER)
#undef ORV_TEST_EXPORT_MEMBER

  // Loads the library (in the current directory's context: the log is
  // created there) and resolves all 17 exports; false if any step fails.
  bool Load(const std::string &path = LibraryPath());
  // Unloads it; the log is closed.
  void Unload();
  ~Library() { Unload(); }
  // The last loader error text, for test messages.
  std::string error;
};

}  // namespace orvtest
