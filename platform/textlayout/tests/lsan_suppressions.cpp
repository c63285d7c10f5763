// fontconfig keeps its process-wide default configuration until exit; the leak checker of
// sanitized test builds reads this list.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
