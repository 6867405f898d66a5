# Runs the module's qmllint target and fails on any warning but the ones listed here, each
# with the reason it stays:
#   Type "qlonglong" of property ... not found
#       Qt 6.4's tooling has no qlonglong among its built-in types (6.5 has); the store's byte
#       counts are qint64 properties, which the engine itself reads as numbers.
execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target tidbin_qml_qmllint
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
string(REGEX MATCHALL "Warning: [^\n]*" warnings "${output}")
set(left "")
foreach(warning IN LISTS warnings)
    if(NOT warning MATCHES "Type \"qlonglong\" of property")
        string(APPEND left "${warning}\n")
    endif()
endforeach()
if(NOT left STREQUAL "")
    message(FATAL_ERROR "qmllint:\n${left}")
endif()
if(NOT status EQUAL 0 AND warnings STREQUAL "")
    message(FATAL_ERROR "qmllint did not run:\n${output}")
endif()
message(STATUS "qmllint: clean but for the known Qt 6.4 warnings")
