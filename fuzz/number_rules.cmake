tarvel_fuzz(number_rules SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/number_rules.cpp LIBS platform_vcl)
