# The DOS edition's tests, included from dos.cmake once tests/ has set up
# its targets:
# - the runtime's equality tests (tests/unit/runtime_test.cpp, part of
#   unit_tests) need the runtime built for the host;
# - dos_backend_tests checks the register values and the text handling of
#   the DOS backend on the host;
# - cpu_guard_tests runs the first instructions of each image on a model of
#   an 8086, an 80286 and a 386 (when the images were built);
# - dos_image_limit holds the build's size check to failing one byte past
#   its limit (image_limit_test.cmake);
# - dos_tests runs both DOS images under DOSBox (when the images were built
#   and dosbox and faketime are installed) and compares them with the Linux
#   build, with two helpers of its own (NUDGE.COM, OLDCPU.COM).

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

if(KEP_DOS_BUILT)
  add_executable(cpu_guard_tests ${CMAKE_CURRENT_LIST_DIR}/cpu_guard_test.cpp)
  target_link_libraries(cpu_guard_tests PRIVATE GTest::gtest_main)
  target_compile_definitions(cpu_guard_tests PRIVATE
    KEP_DOS_IMAGES="${CMAKE_BINARY_DIR}/dos" KEP_DOS_NM="${KEP_DOS_NM}")
  add_dependencies(cpu_guard_tests kep_dos)
  gtest_discover_tests(cpu_guard_tests DISCOVERY_TIMEOUT 60)

  # The build's size limit, on a copy of the first edition's image.
  list(GET KEP_EDITIONS 0 first_edition)
  set(first_image ${CMAKE_BINARY_DIR}/dos/${KEP_EDITION_DOS_${first_edition}})
  add_test(NAME dos_image_limit
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${first_image}/KEP.COM -DELF=${first_image}/kep.elf
            -DNM=${KEP_DOS_NM} -DSTACK=${KEP_DOS_STACK_BYTES} -DCHECK=${KEP_DOS_DIR}/image_size.cmake
            -DWORK=${CMAKE_BINARY_DIR}/dos/image_limit_test -P ${CMAKE_CURRENT_LIST_DIR}/image_limit_test.cmake)
endif()

find_program(KEP_DOSBOX dosbox)
find_program(KEP_FAKETIME faketime)
if(KEP_SANITIZE)
  # The images are the same in a sanitizer build; one DOSBox run is enough.
  message(STATUS "DOS tests under DOSBox: left to the plain build")
elseif(NOT KEP_DOS_BUILT OR NOT KEP_DOSBOX OR NOT KEP_FAKETIME)
  message(STATUS "DOS tests under DOSBox: skipped (needs the DOS images, dosbox and faketime)")
else()
  # The helpers, assembled and linked as the images are: NUDGE.COM presses
  # keys and moves the clock, OLDCPU.COM shows a program an older processor.
  set(dos_tools)
  foreach(tool nudge oldcpu)
    string(TOUPPER ${tool} tool_name)
    set(tools_dir ${CMAKE_BINARY_DIR}/dos/tools)
    add_custom_command(OUTPUT ${tools_dir}/${tool_name}.COM
      COMMAND ${CMAKE_COMMAND} -E make_directory ${tools_dir}
      COMMAND ${KEP_DOS_CLANG} --target=i386-unknown-none-code16 -march=i386 -c ${CMAKE_CURRENT_LIST_DIR}/${tool}.S
              -o ${tools_dir}/${tool}.o
      COMMAND ${KEP_DOS_LLD} -m elf_i386 -T ${KEP_DOS_DIR}/link.ld -o ${tools_dir}/${tool}.elf ${tools_dir}/${tool}.o
      COMMAND ${KEP_DOS_OBJCOPY} -O binary ${tools_dir}/${tool}.elf ${tools_dir}/${tool_name}.COM
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${tool}.S ${KEP_DOS_DIR}/link.ld
      COMMENT "DOS: assembling the test helper ${tool_name}.COM"
      VERBATIM)
    list(APPEND dos_tools ${tools_dir}/${tool_name}.COM)
  endforeach()
  add_custom_target(kep_dos_tools DEPENDS ${dos_tools})

  add_executable(dos_tests ${CMAKE_CURRENT_LIST_DIR}/dosbox_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dosbox_session.cpp)
  target_link_libraries(dos_tests PRIVATE kep_test_support GTest::gtest_main)
  target_compile_definitions(dos_tests PRIVATE
    KEP_DOSBOX="${KEP_DOSBOX}" KEP_FAKETIME="${KEP_FAKETIME}" KEP_DOS_IMAGES="${CMAKE_BINARY_DIR}/dos"
    KEP_DOS_TOOLS="${CMAKE_BINARY_DIR}/dos/tools")
  add_dependencies(dos_tests kep_dos kep_dos_tools ${KEP_EDITIONS})
  # One test process: it runs one DOSBox session per edition for all cases.
  add_test(NAME dos_under_dosbox COMMAND dos_tests)
  set_tests_properties(dos_under_dosbox PROPERTIES ENVIRONMENT "KEP_HOST_CLOCK=readonly" TIMEOUT 240)
endif()
