# Sanitizer builds, each in a build folder of its own (`make sanitize` makes the
# AddressSanitizer + UndefinedBehaviorSanitizer one): VELTRIN_SANITIZE is the
# -fsanitize= list, for instance "address,undefined" or "thread".
set(VELTRIN_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize= list); empty: none")

if(VELTRIN_SANITIZE)
  # -O1 and line tables only: instrumented code compiles several times slower
  # than plain code, and a report needs no more than file and line.
  add_compile_options(-fsanitize=${VELTRIN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -O1 -g1)
  add_link_options(-fsanitize=${VELTRIN_SANITIZE})
endif()

# Under -fsanitize=address g++ 12 warns of uninitialised reads and out-of-bounds
# subscripts on paths its instrumentation makes up (an empty std::optional
# written whole, a loop whose bounds hold); every other warning stays an error.
# Under -fsanitize=thread it makes up the same uninitialised reads (a QString
# moved out of a json::Value's variant), and warns at every
# std::atomic_thread_fence, which Qt's headers use and ThreadSanitizer cannot
# follow (see tests/support/thread-sanitizer.supp for how those hand-offs
# stay unreported).
if(VELTRIN_SANITIZE MATCHES "address")
  set(VELTRIN_SANITIZE_WARNINGS -Wno-maybe-uninitialized -Wno-array-bounds)
elseif(VELTRIN_SANITIZE MATCHES "thread")
  set(VELTRIN_SANITIZE_WARNINGS -Wno-maybe-uninitialized -Wno-tsan)
else()
  set(VELTRIN_SANITIZE_WARNINGS)
endif()

# veltrin_without_vptr(<sources>...) in the folder that builds them: LibTorch
# ships no typeinfo for some of its polymorphic classes (c10::DynamicType),
# which UBSan's vptr check references from every file that uses them, so those
# files cannot link with the check on. The rest of UBSan stays on for them.
function(veltrin_without_vptr)
  if(VELTRIN_SANITIZE MATCHES "undefined")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=vptr)
  endif()
endfunction()

# What the tests of a sanitizer build run with: every report ends the test
# with its stack. Leaks are not checked: Qt, GLib and fontconfig keep their
# process-wide caches to the end. ThreadSanitizer reads a suppression file
# (which says why it holds no line). A
# process started by a test (QProcess forks the multi-threaded test) may
# start threads before it runs its program; ThreadSanitizer would end it.
# Interceptors called from a library that is not built for ThreadSanitizer
# (Qt, GLib, GStreamer, libdbus, libstdc++) record no memory access, as on
# the tool's other platforms: such a library allocates and frees its own
# objects on the threads it hands them between (a posted call's event, a
# shared exception's message) under locks and atomics the tool cannot see,
# and those stacks often cannot be restored to match a suppression. The
# libraries' lock calls still count, and our instrumented code's accesses are
# all checked; a race of ours with a library's own malloc, free or memcpy is
# what goes unseen.
# Strict string checks stay off: libxkbcommon-x11 copies the X server's atom
# names with strndup() from replies that hold no terminating zero, which they
# take for an overflow in every test on an X server.
set(VELTRIN_SANITIZE_ENVIRONMENT)
if(VELTRIN_SANITIZE MATCHES "address")
  list(APPEND VELTRIN_SANITIZE_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()
if(VELTRIN_SANITIZE MATCHES "undefined")
  list(APPEND VELTRIN_SANITIZE_ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
if(VELTRIN_SANITIZE MATCHES "thread")
  list(APPEND VELTRIN_SANITIZE_ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/thread-sanitizer.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:ignore_noninstrumented_modules=1")
endif()

# The sanitizer's runtime library as the program loads it, for a test that
# starts the program with LD_PRELOAD of its own: AddressSanitizer ends a
# program whose first library is not its runtime, so the runtime goes first
# in that list (ThreadSanitizer's as well, so that its interceptors stay
# ahead of the preloaded ones). Empty without such a sanitizer.
set(VELTRIN_SANITIZE_RUNTIME "")
if(VELTRIN_SANITIZE MATCHES "address|thread")
  if(VELTRIN_SANITIZE MATCHES "address")
    set(runtime libasan.so)
  else()
    set(runtime libtsan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
    OUTPUT_VARIABLE VELTRIN_SANITIZE_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(VELTRIN_SANITIZE_RUNTIME "${VELTRIN_SANITIZE_RUNTIME}" REALPATH)
  if(NOT EXISTS "${VELTRIN_SANITIZE_RUNTIME}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no ${runtime}")
  endif()
endif()

# veltrin_outside_thread_sanitizer(<target>): builds a test's stand-in for
# another application (a plain Qt program on the desktop, none of our code)
# without ThreadSanitizer. Instrumented, such a program reports the hand-offs
# inside Qt D-Bus that no suppression can name (its frames carry no symbols).
function(veltrin_outside_thread_sanitizer target)
  if(VELTRIN_SANITIZE MATCHES "thread")
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
      get_target_property(options ${target} ${property})
      if(options)
        list(REMOVE_ITEM options -fsanitize=${VELTRIN_SANITIZE})
        set_target_properties(${target} PROPERTIES ${property} "${options}")
      endif()
    endforeach()
  endif()
endfunction()
