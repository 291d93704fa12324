# The tester's own files and registry values, read by its real window handlers.
foreach(target id_par_file level_list)
  tarvel_fuzz(${target} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/TesterFiles.cpp
              LIBS tester_window)
endforeach()
