// The plugin's layers only point down: the shell base (abi, host_api,
// errors, settings), then pixels/, then classes/, then ops/, then the top
// (shell/entry.cpp and shell/registry.*), which nothing else includes.
// Read from the sources: every quoted include of a file of plugin/ must
// name a file of its own layer or a lower one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 0 the platform layer, 1 the shell base, 2 pixels, 3 classes, 4 ops, 5 the
// top; -1 for a path outside the plugin.
int layerOf(const std::string &path) {
  auto starts = [&](const char *prefix) { return path.rfind(prefix, 0) == 0; };
  if (starts("platform/")) return 0;
  if (starts("shell/entry.") || starts("shell/registry.")) return 5;
  if (starts("shell/")) return 1;
  if (starts("pixels/")) return 2;
  if (starts("classes/")) return 3;
  if (starts("ops/")) return 4;
  return -1;
}

struct Include {
  std::string file, included;
};

std::vector<Include> includesOf(const fs::path &root) {
  std::vector<Include> found;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      const std::string directive = "#include \"";
      if (line.rfind(directive, 0) != 0) continue;
      const size_t end = line.find('"', directive.size());
      if (end != std::string::npos) found.push_back({file, line.substr(directive.size(), end - directive.size())});
    }
  }
  return found;
}

TEST(Layers, NoFileIncludesAHigherLayer) {
#if defined(_WIN32)
  GTEST_SKIP() << "the sources are read by the native build";
#else
  const fs::path root = fs::path(KVT_SOURCE_DIR) / "plugin";
  ASSERT_TRUE(fs::is_directory(root)) << root;
  const std::vector<Include> includes = includesOf(root);
  ASSERT_GT(includes.size(), 100u);  // the walk found the sources
  for (const Include &i : includes) {
    const int from = layerOf(i.file), to = layerOf(i.included);
    if (from < 0 || to < 0) continue;
    EXPECT_LE(to, from) << i.file << " includes " << i.included;
    if (to == 5) {
      EXPECT_EQ(from, 5) << i.file << " includes the top: " << i.included;
    }
  }
#endif
}

TEST(Layers, TheRuleSeesAViolation) {
  EXPECT_GT(layerOf("shell/registry.h"), layerOf("pixels/selection.cpp"));
  EXPECT_GT(layerOf("classes/rectangle.h"), layerOf("pixels/selection.cpp"));
  EXPECT_GT(layerOf("ops/geometry/geometry.h"), layerOf("classes/rectangle.cpp"));
  EXPECT_LT(layerOf("shell/errors.h"), layerOf("pixels/pixel_buffer.cpp"));
}

}  // namespace
