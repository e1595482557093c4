/*
 * Passes each libFuzzer input unchanged to FuzzReplies and returns what it returns.
 */
#include "fuzz_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzReplies(data, size); }
