// Helpers for the command-line program's tests: a scratch folder, running
// the built kvt, small picture files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvt::test {

// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

struct ProgramRun {
  int status = -1;  // the exit code; -1 when the program did not exit normally
  bool signalled = false;
  std::string out, err;
};

// Runs the built kvt with these arguments (no shell involved).
ProgramRun runKvtProgram(const std::vector<std::string> &args);

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes);
void writeText(const std::string &path, const std::string &text);
std::vector<uint8_t> readFile(const std::string &path);
bool exists(const std::string &path);

// Number of lines in a text (a last line without a newline counts).
size_t lineCount(const std::string &text);

}  // namespace kvt::test
