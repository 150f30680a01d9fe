# The size check the build runs on every KEP.COM (image_size.cmake), run on
# a copy of a real image: at its own size as the limit it passes and keeps
# the image; one byte less and it fails, says by how much, and removes the
# image, so that no oversized KEP.COM is left behind as if it were built.
#   cmake -DIMAGE=... -DELF=... -DNM=... -DSTACK=... -DCHECK=image_size.cmake
#         -DWORK=<scratch folder> -P image_limit_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(SIZE ${IMAGE} bytes)
math(EXPR one_less "${bytes} - 1")

function(check limit expect_pass)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${IMAGE} ${WORK}/KEP.COM)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${WORK}/KEP.COM -DELF=${ELF} -DNM=${NM} -DSTACK=${STACK}
            -DLIMIT=${limit} -DEDITION=test -P ${CHECK}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_pass)
    if(NOT code EQUAL 0 OR NOT EXISTS ${WORK}/KEP.COM)
      message(FATAL_ERROR "a ${bytes}-byte image failed its limit of ${limit}:\n${out}${err}")
    endif()
  else()
    if(code EQUAL 0)
      message(FATAL_ERROR "a ${bytes}-byte image passed the limit of ${limit}:\n${out}${err}")
    endif()
    if(EXISTS ${WORK}/KEP.COM)
      message(FATAL_ERROR "the image over its limit was left in place")
    endif()
    string(REGEX REPLACE "[ \n]+" " " said "${err}")
    if(NOT said MATCHES "KEP.COM is ${bytes} bytes, 1 over its limit of ${limit}")
      message(FATAL_ERROR "the failure does not say by how much:\n${err}")
    endif()
  endif()
endfunction()

check(${bytes} TRUE)
check(${one_less} FALSE)
file(REMOVE_RECURSE ${WORK})
