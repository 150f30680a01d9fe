# The DOS edition: the same core built as a 16-bit real-mode .COM program
# (a 386 or later) with clang and lld, one image per language edition:
#   build/dos/<DOS folder>/KEP.COM (src/format/lang/editions.txt), such as
#   build/dos/en/KEP.COM
# Skipped, with a message, when the tools are not installed.

find_program(KEP_DOS_CLANG NAMES clang++-14 clang++ HINTS /usr/lib/llvm-14/bin)
find_program(KEP_DOS_LLD NAMES ld.lld-14 ld.lld HINTS /usr/lib/llvm-14/bin)
find_program(KEP_DOS_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy HINTS /usr/lib/llvm-14/bin)
find_program(KEP_DOS_NM NAMES llvm-nm-14 llvm-nm HINTS /usr/lib/llvm-14/bin)

set(KEP_DOS_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT KEP_DOS_CLANG OR NOT KEP_DOS_LLD OR NOT KEP_DOS_OBJCOPY OR NOT KEP_DOS_NM)
  message(STATUS "DOS edition: skipped (needs clang++, ld.lld, llvm-objcopy and llvm-nm)")
  set(KEP_DOS_BUILT OFF)
else()
  set(KEP_DOS_BUILT ON)
  message(STATUS "DOS edition: ${KEP_DOS_CLANG}, ${KEP_DOS_LLD}")

  # Stack room kept free above .bss inside the 64 KB segment.
  set(KEP_DOS_STACK_BYTES 8192)
  # The most bytes either KEP.COM may have: the build fails past it.
  set(KEP_DOS_IMAGE_LIMIT 49152)

  # Every byte counts in the .COM image, and in 16-bit code a 32-bit
  # instruction carries a prefix or two: no frame pointer (one more register
  # and no prologue, 0.9 KB) and no jump tables (their 4-byte entries cost
  # more than the compares they replace, 0.2 KB).
  set(dos_flags
    --target=i386-unknown-none-code16 -march=i386 -Oz -std=c++17
    -fomit-frame-pointer -fno-jump-tables
    -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections
    -fno-threadsafe-statics -fno-math-errno -mno-x87
    -Wall -Wextra -Wpedantic -Wshadow -Werror
    -I${PROJECT_SOURCE_DIR}/src)

  file(GLOB dos_platform CONFIGURE_DEPENDS
    ${KEP_DOS_DIR}/*.cpp ${KEP_DOS_DIR}/*.S ${PROJECT_SOURCE_DIR}/src/platform/runtime/*.cpp)
  # The start-up first: the .COM entry point is the first byte of the image.
  list(REMOVE_ITEM dos_platform ${KEP_DOS_DIR}/start.S)
  set(dos_shared ${KEP_DOS_DIR}/start.S ${dos_platform} ${KEP_CORE_SOURCES})

  # One object per source, under build/dos/obj/ by its path in the tree.
  function(kep_dos_object source out_var)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    set(object ${CMAKE_BINARY_DIR}/dos/obj/${rel}.o)
    get_filename_component(object_dir ${object} DIRECTORY)
    file(MAKE_DIRECTORY ${object_dir})
    set(lto)
    if(source MATCHES "\\.cpp$")
      set(lto -flto)
    endif()
    add_custom_command(OUTPUT ${object}
      COMMAND ${KEP_DOS_CLANG} ${dos_flags} ${lto} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${rel}"
      VERBATIM)
    set(${out_var} ${object} PARENT_SCOPE)
  endfunction()

  set(dos_shared_objects)
  foreach(source ${dos_shared})
    kep_dos_object(${source} object)
    list(APPEND dos_shared_objects ${object})
  endforeach()

  set(KEP_DOS_IMAGES)
  foreach(program IN LISTS KEP_EDITIONS)
    set(edition ${KEP_EDITION_DOS_${program}})
    file(GLOB edition_sources CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/src/format/lang/${KEP_EDITION_LANGUAGE_${program}}/*.cpp)
    set(edition_objects)
    foreach(source ${edition_sources})
      kep_dos_object(${source} object)
      list(APPEND edition_objects ${object})
    endforeach()
    set(out ${CMAKE_BINARY_DIR}/dos/${edition})
    file(MAKE_DIRECTORY ${out})
    add_custom_command(OUTPUT ${out}/KEP.COM
      COMMAND ${KEP_DOS_LLD} -m elf_i386 -T ${KEP_DOS_DIR}/link.ld --gc-sections
              --defsym=__stack_bytes=${KEP_DOS_STACK_BYTES}
              -o ${out}/kep.elf ${dos_shared_objects} ${edition_objects}
      COMMAND ${KEP_DOS_OBJCOPY} -O binary ${out}/kep.elf ${out}/KEP.COM
      COMMAND ${CMAKE_COMMAND} -DIMAGE=${out}/KEP.COM -DELF=${out}/kep.elf -DNM=${KEP_DOS_NM}
              -DSTACK=${KEP_DOS_STACK_BYTES} -DLIMIT=${KEP_DOS_IMAGE_LIMIT} -DEDITION=${edition} -P ${KEP_DOS_DIR}/image_size.cmake
      DEPENDS ${dos_shared_objects} ${edition_objects} ${KEP_DOS_DIR}/link.ld ${KEP_DOS_DIR}/image_size.cmake
      COMMENT "DOS: linking dos/${edition}/KEP.COM"
      VERBATIM)
    list(APPEND KEP_DOS_IMAGES ${out}/KEP.COM)
  endforeach()
  add_custom_target(kep_dos ALL DEPENDS ${KEP_DOS_IMAGES})
endif()

if(KEP_TESTS)
  # After tests/ has defined its targets: the DOS tests add to them.
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/tests/dos/dos_tests.cmake)
endif()
