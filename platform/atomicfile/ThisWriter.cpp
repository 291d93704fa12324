/*
 * Forwards to CurrentWriter, so temporaries are named after this process.
 */
#include "WriterIdentity.h"

namespace atomicfile {

WriterIdentity ThisWriter() {
    return CurrentWriter();
}

} // namespace atomicfile
