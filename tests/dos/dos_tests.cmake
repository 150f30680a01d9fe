# The DOS edition's tests, included from dos.cmake once tests/ has set up
# its targets:
# - the runtime's equality tests (tests/unit/runtime_test.cpp, part of
#   unit_tests) need the runtime built for the host;
# - dos_backend_tests checks the register values and the text handling of
#   the DOS backend on the host;
# - dos_tests runs both DOS images under DOSBox (when the images were built
#   and dosbox and faketime are installed) and compares them with the Linux
#   build.

find_package(GTest REQUIRED)
include(GoogleTest)

add_library(kep_runtime_host OBJECT
  ${PROJECT_SOURCE_DIR}/src/platform/runtime/memory.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/runtime/integer64.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/runtime/soft_double.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/runtime/vformat.cpp)
target_include_directories(kep_runtime_host PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(kep_runtime_host PRIVATE -fno-builtin)
target_link_libraries(unit_tests PRIVATE kep_runtime_host)

add_executable(dos_backend_tests
  ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/dos/services.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/text.cpp)
target_include_directories(dos_backend_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(dos_backend_tests PRIVATE GTest::gtest_main)
gtest_discover_tests(dos_backend_tests DISCOVERY_TIMEOUT 60)

find_program(KEP_DOSBOX dosbox)
find_program(KEP_FAKETIME faketime)
if(KEP_SANITIZE)
  # The images are the same in a sanitizer build; one DOSBox run is enough.
  message(STATUS "DOS tests under DOSBox: left to the plain build")
elseif(NOT KEP_DOS_BUILT OR NOT KEP_DOSBOX OR NOT KEP_FAKETIME)
  message(STATUS "DOS tests under DOSBox: skipped (needs the DOS images, dosbox and faketime)")
else()
  add_executable(dos_tests ${CMAKE_CURRENT_LIST_DIR}/dosbox_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dosbox_session.cpp)
  target_link_libraries(dos_tests PRIVATE kep_test_support GTest::gtest_main)
  target_compile_definitions(dos_tests PRIVATE
    KEP_DOSBOX="${KEP_DOSBOX}" KEP_FAKETIME="${KEP_FAKETIME}" KEP_DOS_IMAGES="${CMAKE_BINARY_DIR}/dos")
  add_dependencies(dos_tests kep_dos kep kep-de)
  # One test process: it runs one DOSBox session per edition for all cases.
  add_test(NAME dos_under_dosbox COMMAND dos_tests)
  set_tests_properties(dos_under_dosbox PROPERTIES ENVIRONMENT "KEP_HOST_CLOCK=readonly" TIMEOUT 240)
endif()
