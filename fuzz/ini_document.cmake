tarvel_fuzz(ini_document SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_document.cpp LIBS platform_inifile platform_vcl)
