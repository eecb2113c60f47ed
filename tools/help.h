// kvt help: the reference of each member, from docs/members.md (built into
// the program) and from the registration itself.
//
// The page holds, under a heading per class, one line per member:
//   - `declaration` — what it does, in one line.
// followed by lines indented by two spaces: its parameters with their
// ranges and units, the result's size and depth, the edges a user must know,
// the error codes. kvt help MEMBER prints that, with the usage, an example
// kvt call and an example call in the host's language made from the
// declaration.
#pragma once

#include <string>
#include <vector>

#include "invocation.h"

namespace kvt::tool {

// The page as built in.
std::string membersPage();

// The lines of a member's entry on the page (its one line first, then its
// indented lines); empty when the page has none.
std::vector<std::string> pageEntry(const std::string &page, const Callable &c);

// An example kvt call and an example in the host's language.
std::string exampleCall(const Callable &c);
std::string exampleHostCall(const Callable &c);

// What the page says of an error code for this member ("rotation outside 0
// to 3 quarter turns"), from its "- error N: ..." line; empty when none.
std::string errorNote(const Callable &c, int32_t code);

// The whole text kvt help MEMBER prints for one member.
std::string helpText(const Callable &c);

int helpCommand(const std::vector<std::string> &args);

}  // namespace kvt::tool
