// ThreadSanitizer settings of the race test build, compiled in so that every
// way of starting it (ctest, by hand) checks the same way.
//
// Qt is not built for ThreadSanitizer: its mutexes wait on futexes the tool
// does not see. Accesses inside Qt's own code (its posted-event lists, for
// one) are therefore left out: ignore_noninstrumented_modules. The one
// hand-over that crosses them in these tests is a
// queued call: Qt packs the call and a copy of the notification's text on
// the worker (QMetaMethod::invoke, the text's copy in QMetaType::create),
// the GUI thread unpacks and destroys them. Reports with one side in that
// packing are suppressed, nothing wider; every other report fails the test.
// A suppression matches only a stack the tool can restore: the stress test
// makes thousands of accesses between a text's packing and its unpacking,
// so the largest history is kept (with the default, the packing's stack was
// sometimes lost, "failed to restore the stack", and the report stood).
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:history_size=7";
}

extern "C" const char* __tsan_default_suppressions()
{
    return "race:QMetaMethod::invoke\n"
           "race:QMetaType::create\n";
}
