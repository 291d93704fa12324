#pragma once

// For tests only; the programs never include this.
namespace vcl::detail {

// Makes the calling thread's notice of a setting of the system clock come
// now, as if the clock had been set: its descriptor becomes readable and the
// next WaitForInputOrMessage() on this thread ends at once and takes it.
// False when the system gives no such notice.
bool GiveThisThreadsClockSetNotice();

} // namespace vcl::detail
