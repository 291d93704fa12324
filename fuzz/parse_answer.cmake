tarvel_fuzz(parse_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parse_answer.cpp LIBS morecom_tester)
