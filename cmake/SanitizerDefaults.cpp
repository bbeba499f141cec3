// Default options of the sanitizer builds (INKORA_SANITIZE), linked into every
// program of such a build: the first report stops the program with a failure.
extern "C" {

const char* __asan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:detect_leaks=0:detect_stack_use_after_return=1:"
           "strict_init_order=1:check_initialization_order=1";
}

const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" INKORA_SANITIZER_SUPPRESSIONS;
}

} // extern "C"
