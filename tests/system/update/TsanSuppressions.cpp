// Qt comes from the distribution, not built with ThreadSanitizer: the network access
// manager's own thread hands objects over under locks that are invisible to it, which looks
// racy, and so does GLib's event loop under Qt's (a descriptor closed on one thread and
// reused on another). Only calls made from inside those libraries are ignored; our code
// stays checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Network.so.6\n"
           "called_from_lib:libQt6Test.so.6\n"
           "race:libglib-2.0.so.0\n";
}
#endif
