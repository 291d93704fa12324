# tarvel_test(NAME [GUI] [TIMEOUT seconds] SOURCES a.cpp b.cpp LIBS lib1 lib2)
# A GoogleTest program run by ctest, one ctest entry per test case, on Qt's
# offscreen platform, each case given 120 s unless TIMEOUT says otherwise.
# GUI tests get a main() that creates the QApplication.
# Tests make their own configuration folder (tests/support: TempConfigHome),
# so none of them sees the user's registry, ports or settings.
#
# Where TARVEL_TEST_LOCALES names locales (set in a folder's CMakeLists.txt),
# every test case runs once under each of them, with LC_ALL set as a user's
# desktop sets it and the locale's name after the case's: Suite.Case/ru_RU.UTF-8. A locale that the
# system does not have fails the case instead of running it under C.
find_package(GTest REQUIRED)
include(GoogleTest)

# Program-level tests run under the C locale and under the Russian one of the
# users, whose decimal comma must show on the screen and never in a file or a
# frame: a folder of them calls this before its tarvel_test()s.
macro(tarvel_tests_in_user_locales)
  set(TARVEL_TEST_LOCALES C ru_RU.UTF-8)
endmacro()

function(tarvel_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(test_main tarvel_gui_test_main)
  else()
    set(test_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarvel_test_support ${test_main} GTest::gtest GTest::gmock)
  if(TARVEL_TEST_LOCALES)
    target_link_libraries(${name} PRIVATE tarvel_locale_took_check)
  else()
    tarvel_discover_tests(${name} "" TIMEOUT ${T_TIMEOUT})
  endif()
  foreach(locale IN LISTS TARVEL_TEST_LOCALES)
    tarvel_discover_tests(${name} "/${locale}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT_MODIFICATION LC_ALL=set:${locale})
  endforeach()
endfunction()

# Every property takes one value: the discovered tests take no lists as properties.
function(tarvel_discover_tests name suffix)
  string(MAKE_C_IDENTIFIER "${name}${suffix}_TESTS" test_list)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_SUFFIX "${suffix}"
    TEST_LIST ${test_list}
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen ${ARGN})
endfunction()
