#pragma once

#include <string_view>

// Writes all of `bytes` to `descriptor`, on through interrupted and partial
// writes; gives up silently where the descriptor refuses more (a closed
// terminal or pipe), for what a front end says to a person must never end
// its run.
void writeAll(int descriptor, std::string_view bytes);
