tarvel_fuzz(xlsx_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xlsx_reader.cpp LIBS platform_excel_files)
