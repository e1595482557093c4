#pragma once

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes as received text into the frame cutting and the reply handling, with hooks and a
// recorder that keep nothing. Layout of the input: repeated groups of [letter selector][chunk length]
// [chunk bytes]; the selector picks the outstanding command's letter (or none) before each chunk arrives.
int FuzzReplies(const uint8_t *data, size_t size);
