// The plugin's one setting: the product's web page named in the message a
// refused host shows.
#pragma once

namespace kvt {
constexpr const char kProductWebAddress[] = "http://www.kavetra.com/versions";
}
