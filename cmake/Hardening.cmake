# The hardening flags a Debian package is built with, as dpkg-buildflags
# gives them with every hardening feature on (fortified functions, stack
# protector, format checks, read-only relocations bound at start). The
# build type keeps deciding optimisation and debug information, so -O and
# -g are left out, and so is the path map, which names the folder cmake
# happens to run in. Sanitizer and fuzzer builds skip this: their
# instrumentation and the fortified functions get in each other's way.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()

function(quorvel_dpkg_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

quorvel_dpkg_buildflags(CPPFLAGS hardening_cppflags)
quorvel_dpkg_buildflags(CXXFLAGS hardening_cxxflags)
quorvel_dpkg_buildflags(LDFLAGS hardening_ldflags)
# Fortified functions need an optimised build; glibc warns in a Debug one.
list(TRANSFORM hardening_cppflags REPLACE "^(-D_FORTIFY_SOURCE.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")
add_compile_options(${hardening_cppflags} ${hardening_cxxflags})
add_link_options(${hardening_ldflags})
message(STATUS "Hardening: ${hardening_cppflags} ${hardening_cxxflags} ${hardening_ldflags}")
