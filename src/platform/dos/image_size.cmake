# Prints an image's size and fails when it, its .bss and the stack room do
# not fit the .COM's one 64 KB segment (offsets 100h to FFFFh).
file(SIZE ${IMAGE} image_bytes)
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols)
string(REGEX MATCH "([0-9a-fA-F]+) [A-Za-z] __memory_end" _ "${symbols}")
math(EXPR memory_end "0x${CMAKE_MATCH_1}")
math(EXPR limit "65536 - ${STACK}")
math(EXPR free "${limit} - ${memory_end}")
message(STATUS "DOS ${EDITION}: KEP.COM ${image_bytes} bytes; image and .bss end at ${memory_end} of ${limit} usable (${free} free, ${STACK} stack)")
if(memory_end GREATER limit)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "DOS ${EDITION}: KEP.COM outgrows the .COM model by ${free} bytes")
endif()
