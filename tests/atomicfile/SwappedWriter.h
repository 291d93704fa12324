#pragma once

// The writer that the saves of the test programs that link SwappedWriter.cpp name their temporary files
// after: this process, or the one the test makes it. It takes the place of the library's at link time;
// the programs themselves are always the writer they are.

#include "WriterIdentity.h"

namespace swapped_writer {

// The saves from now on are those of `writer`.
void Become(const atomicfile::WriterIdentity& writer);
// Back to this process as it is.
void Reset();

} // namespace swapped_writer
