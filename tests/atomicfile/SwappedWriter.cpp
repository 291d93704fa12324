/*
 * Holds, under one mutex, the writer identity a test swaps in with Become; ThisWriter returns it,
 * or CurrentWriter() before any Become and after Reset.
 */
#include "SwappedWriter.h"

#include <mutex>
#include <optional>

namespace {

std::mutex mutex;
std::optional<atomicfile::WriterIdentity> swapped;

} // namespace

namespace swapped_writer {

void Become(const atomicfile::WriterIdentity& writer) {
    const std::lock_guard lock(mutex);
    swapped = writer;
}

void Reset() {
    const std::lock_guard lock(mutex);
    swapped.reset();
}

} // namespace swapped_writer

namespace atomicfile {

WriterIdentity ThisWriter() {
    const std::lock_guard lock(mutex);
    return swapped.value_or(CurrentWriter());
}

} // namespace atomicfile
