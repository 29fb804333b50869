# Run at install time (install(SCRIPT)): the examples that start the program
# name it where this install puts it. The prefix is known only now, as
# `cmake --install --prefix` and CPack give their own. Set by the caller:
# TW_EXAMPLES_SOURCE, TW_EXAMPLES_STAGE, TW_EXAMPLES_DIR, TW_BINDIR.
if(IS_ABSOLUTE "${TW_BINDIR}")
  set(CMAKE_INSTALL_FULL_BINDIR "${TW_BINDIR}")
else()
  cmake_path(SET CMAKE_INSTALL_FULL_BINDIR NORMALIZE "${CMAKE_INSTALL_PREFIX}/${TW_BINDIR}")
endif()
# A folder of this install's own: installs into two prefixes may run at once.
string(RANDOM LENGTH 12 stage)
set(stage "${TW_EXAMPLES_STAGE}/tw-examples-${stage}")
set(files "")
foreach(name tomewatch.service tomewatch-check.service crontab)
  configure_file("${TW_EXAMPLES_SOURCE}/${name}.in" "${stage}/${name}" @ONLY)
  list(APPEND files "${stage}/${name}")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TW_EXAMPLES_DIR}" TYPE FILE FILES ${files})
file(REMOVE_RECURSE "${stage}")
