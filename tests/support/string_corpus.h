// The fuzz corpus of picture strings (fuzz/corpus/picture_string), built
// into the tests so that every seed, and every string the fuzzer found and
// was kept, stays a regression case of the string parser.
#pragma once

#include <string>
#include <vector>

namespace kvt::test {

struct CorpusEntry {
  const char *name;  // the corpus file's name
  std::string bytes;
};

const std::vector<CorpusEntry> &pictureStringCorpus();

}  // namespace kvt::test
