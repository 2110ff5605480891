# The Windows test programs' cases under ctest: one ctest test per program,
# which runs all its cases in one Wine process. A Wine process start costs
# about as much as a case, and each fixture sets its windows, files and
# simulated dumper up afresh. A failure's output names the case; run one
# alone with --gtest_filter.
#
# brannox_win_cases(TARGET [NAME name] [FILTER gtest-filter] [ENV list]): the
# test program's cases as one ctest test (NAME, default TARGET), in the
# folder of the program; a dumper lock of the tests' own (ENV may name
# another), not the one of a Brannox in the same prefix. Each of ENV's
# environment modifications is an argument of its own: PARSE_ARGV keeps a
# semicolon inside one argument, and ctest would then take the rest of the
# string for the first variable's value.
function(brannox_win_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;FILTER" "ENV")
  if(NOT arg_NAME)
    set(arg_NAME ${target})
  endif()
  set(filter)
  if(arg_FILTER)
    set(filter --gtest_filter=${arg_FILTER})
  endif()
  if(NOT arg_ENV)
    set(arg_ENV "BRANNOX_TEST_DUMPER_LOCK=set:brannox-test-win")
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${target} ${filter} WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>)
  # A whole program's cases: the fault matrix alone takes minutes.
  set_tests_properties(${arg_NAME} PROPERTIES ENVIRONMENT_MODIFICATION "${arg_ENV}" TIMEOUT 3600)
endfunction()
