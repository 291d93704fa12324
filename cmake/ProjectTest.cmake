# tarvel_test(NAME [GUI] SOURCES a.cpp b.cpp LIBS lib1 lib2)
# A GoogleTest program run by ctest, one ctest entry per test case, on Qt's
# offscreen platform. GUI tests get a main() that creates the QApplication.
# Tests make their own configuration folder (tests/support: TempConfigHome),
# so none of them sees the user's registry, ports or settings.
find_package(GTest REQUIRED)
include(GoogleTest)

function(tarvel_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(test_main tarvel_gui_test_main)
  else()
    set(test_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarvel_test_support ${test_main} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT 120)
endfunction()
