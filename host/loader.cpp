// Loading the plugin library as the host does. Each host loads a fresh copy,
// so the plugin's process-wide state (its cached entry points, its error
// code, its registered tables) starts from nothing every time.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "host_impl.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace kvt::standin {
namespace {

// Counts the copies this process has made; joined with the process id it gives each load its own
// file name, such as kvt-812-0.so and then kvt-812-1.so.
std::atomic<int> g_copies{0};

// The result has no trailing separator, so defaultPluginPath adds one; tempDirectory's result
// already ends in one.
std::string directoryOfExecutable() {
#ifdef _WIN32
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? "." : s.substr(0, slash);
#else
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating null, so the string takes its length from n.
  std::string s(path, static_cast<size_t>(n));
  size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
#endif
}

std::string tempDirectory() {
#ifdef _WIN32
  char path[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, path);
  return n > 0 ? std::string(path, n) : std::string(".\\");
#else
  return "/tmp/";
#endif
}

void copyFile(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the plugin library " + from);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + to);
  // Inserting an empty stream buffer sets failbit, so an empty library file is reported as a
  // failed write.
  out << in.rdbuf();
  if (!out) throw std::runtime_error("cannot write " + to);
}

}  // namespace

std::string Host::defaultPluginPath() {
#ifdef _WIN32
  return directoryOfExecutable() + "\\kavetra.dll";
#else
  return directoryOfExecutable() + "/kavetra.so";
#endif
}

void Host::load(const std::string &libraryPath) {
  if (impl_->library != nullptr) throw std::runtime_error("a plugin is already loaded");
#ifdef _WIN32
  std::string copy = tempDirectory() + "kvt-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(g_copies++) + ".dll";
  copyFile(libraryPath, copy);
  HMODULE lib = LoadLibraryA(copy.c_str());
  if (lib == nullptr) {
    std::remove(copy.c_str());
    throw std::runtime_error("cannot load " + libraryPath);
  }
  // GetProcAddress hands back a generic function pointer; REALPluginMain is cdecl.
  auto *main = reinterpret_cast<void (*)(kvt::Resolver)>(reinterpret_cast<void *>(GetProcAddress(lib, "REALPluginMain")));
#else
  // A second dlopen of the same file would return the library already loaded, statics included; a
  // new file gets statics of its own.
  std::string copy = tempDirectory() + "kvt-" + std::to_string(getpid()) + "-" + std::to_string(g_copies++) + ".so";
  copyFile(libraryPath, copy);
  // RTLD_NOW makes an unresolved symbol fail here rather than during a later call; RTLD_LOCAL
  // keeps this copy's symbols out of the lookups of libraries loaded later.
  void *lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::remove(copy.c_str());
    throw std::runtime_error(std::string("cannot load ") + libraryPath + ": " + dlerror());
  }
  auto *main = reinterpret_cast<void (*)(kvt::Resolver)>(dlsym(lib, "REALPluginMain"));
#endif
  // Recorded before the entry point is checked, so that unloadLibrary can still close the library
  // and delete the copy after the throw below.
  impl_->library = lib;
  impl_->libraryCopy = copy;
  if (main == nullptr) throw std::runtime_error("the library has no REALPluginMain");
  start(main);
}

// Does nothing when load never stored a library. Afterwards, function pointers taken from the
// library must not be called.
void unloadLibrary(Host::Impl &impl) {
  if (impl.library == nullptr) return;
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(impl.library));
#else
  dlclose(impl.library);
#endif
  impl.library = nullptr;
  // The file goes last, since Windows refuses to delete a DLL that is still loaded.
  std::remove(impl.libraryCopy.c_str());
}

}  // namespace kvt::standin
