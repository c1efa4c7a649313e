# Run by cpack before it splits the debug symbols off (CPACK_PRE_BUILD_SCRIPTS):
# drops the compilers' version notes (.comment) from every ELF file staged
# for a package, as Debian's strip does; the rest of the stripping and the
# -dbgsym packages are CPack's.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(f IN LISTS staged)
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${OBJCOPY} --remove-section=.comment "${f}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objcopy could not drop .comment from ${f}")
    endif()
  endif()
endforeach()
