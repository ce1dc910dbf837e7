#pragma once
// Seam for tests: a function called between the counting pass and the
// reading pass, so a test can change the file in between.

namespace meshreader::detail {

using BetweenPassesHook = void (*)(const char* path);
// Pass nullptr to remove the hook. Not thread-safe; tests only.
void setBetweenPassesHook(BetweenPassesHook hook);

}  // namespace meshreader::detail
