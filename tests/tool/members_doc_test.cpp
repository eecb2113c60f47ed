// docs/members.md against the registration of the built plugin: every
// registered member has exactly one line under its group, and the page names
// nothing that is not registered.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "help.h"
#include "invocation.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

const char *const kPage = KVT_SOURCE_DIR "/docs/members.md";

std::string headingOf(const std::string &scope) {
  if (scope.empty()) return "## Global methods";
  if (scope == "picture") return "## Extension of picture";
  return "## Class " + scope;
}

// "- `decl` — text" or "- property `name as type` — text": the part up to
// and including the closing backtick, and the description.
bool entryOf(const std::string &line, std::string &entry, std::string &description) {
  if (line.rfind("- ", 0) != 0) return false;
  size_t open = line.find('`');
  size_t close = open == std::string::npos ? open : line.find('`', open + 1);
  if (close == std::string::npos) return false;
  entry = line.substr(0, close + 1);
  std::string rest = line.substr(close + 1);
  const std::string dash = " \xE2\x80\x94 ";  // " — "
  description = rest.rfind(dash, 0) == 0 ? rest.substr(dash.size()) : "";
  return true;
}

class MembersPage : public PluginTest {};

TEST_F(MembersPage, ListsExactlyTheRegisteredMembers) {
  std::ifstream in(kPage);
  ASSERT_TRUE(in) << "cannot read " << kPage;
  std::map<std::string, std::string> onPage;  // heading + entry -> the line
  std::set<std::string> headings;
  std::vector<std::string> problems;
  std::string heading, line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("## ", 0) == 0) {
      heading = line;
      headings.insert(line);
      continue;
    }
    std::string entry, description;
    if (heading.empty() || !entryOf(line, entry, description)) continue;
    std::string key = heading + "\n" + entry;
    if (description.empty())
      problems.push_back("line " + std::to_string(number) + " needs \" — \" and a one-line description: " + line);
    if (!onPage.emplace(key, line).second) problems.push_back("line " + std::to_string(number) + " repeats: " + line);
  }

  std::map<std::string, std::vector<std::string>> missing;  // heading -> lines to add
  std::set<std::string> registered;
  for (const tool::Callable &c : tool::callables(host())) {
    std::string entry = c.property != nullptr ? "- property `" + c.declaration() + "`" : "- `" + c.declaration() + "`";
    std::string key = headingOf(c.scope) + "\n" + entry;
    registered.insert(key);
    if (onPage.count(key) == 0) missing[headingOf(c.scope)].push_back(entry + " \xE2\x80\x94 <what it does, in one line>");
  }
  std::string message;
  for (const auto &m : missing) {
    message += "\nadd under '" + m.first + "' in docs/members.md" +
               (headings.count(m.first) ? ":" : " (a new heading; groups follow kvt list's order):");
    for (const std::string &l : m.second) message += "\n" + l;
  }
  for (const auto &p : onPage) {
    if (registered.count(p.first) == 0)
      message += "\nremove from docs/members.md (not registered under '" + p.first.substr(0, p.first.find('\n')) +
                 "'):\n" + p.second;
  }
  for (const std::string &p : problems) message += "\n" + p;
  EXPECT_TRUE(message.empty()) << "docs/members.md and the registration disagree:" << message;
}

// kvt help shows the page as it is in the source tree, not an older copy.
TEST(MembersPageInKvt, IsThePageOfTheSourceTree) {
  std::ifstream in(kPage, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(tool::membersPage(), page);
}

}  // namespace
}  // namespace kvt::test
