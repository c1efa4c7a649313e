# Writes PROGRAM's manual page from its --help and --version with help2man,
# gzipped as Debian ships manual pages:
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME_LINE=... -DINCLUDE=... -DOUTPUT=page.1.gz -P ManualPage.cmake
# The program runs with a stand-in home, so that a default it derives from
# the home folder reads ~/... in the page instead of the builder's home.
set(home /quorvelmanualhome)
get_filename_component(page "${OUTPUT}" NAME_WLE)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
set(plain "${folder}/${page}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_DATA_HOME --unset=DISPLAY --unset=WAYLAND_DISPLAY
          HOME=${home} QT_QPA_PLATFORM=offscreen
          ${HELP2MAN} --no-info --section=1 --name=${NAME_LINE} --include=${INCLUDE} --output=${plain} ${PROGRAM}
  RESULT_VARIABLE failed
  ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "help2man could not write the manual page of ${PROGRAM}: ${errors}")
endif()
file(READ "${plain}" text)
string(REPLACE "${home}" "~" text "${text}")
file(WRITE "${plain}" "${text}")
execute_process(COMMAND gzip -9 -n -f "${plain}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${plain}")
endif()
