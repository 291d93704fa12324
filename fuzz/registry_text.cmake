tarvel_fuzz(registry_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/registry_text.cpp LIBS platform_registry)
