// Linked into the window tests of the sanitizer build only (scripts/sanitize).
//
// LeakSanitizer looks for lost blocks when the process exits. By then GLFW has unloaded libGL,
// and with it the Mesa driver, whose globals were the only pointers to blocks it allocated per
// context: those blocks then show as leaks with no name to suppress them by. With every library
// left mapped until exit the leak check sees the driver's own pointers and reports nothing.
extern "C" int dlclose(void*) { return 0; }
