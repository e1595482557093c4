#pragma once

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes as received text into the frame cutting and the reply handling, as the data event
// does, with hooks that show nothing and a recorder that keeps what the database would hold. Aborts when
// a stored record is not the content of a well-formed record frame of the received text, when the order's
// record count goes down or differs from its highest stored record number, or when the receive buffer
// outgrows its cap. Layout of the input: repeated groups of [selector][chunk length][chunk bytes]; the
// selector picks the outstanding command's letter (or none, or a new connection) before each chunk.
int FuzzReplies(const uint8_t *data, size_t size);
