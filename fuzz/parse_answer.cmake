# The answer parser of both links: the logger's takes no hexadecimal letters in its fields.
tarvel_fuzz(parse_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parse_answer.cpp LIBS morecom_tester)
tarvel_fuzz(parse_answer_logger SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parse_answer.cpp LIBS morecom_logger)
