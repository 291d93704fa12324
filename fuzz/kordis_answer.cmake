tarvel_fuzz(kordis_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/kordis_answer.cpp LIBS kordis_transport)
