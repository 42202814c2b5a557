# embed_text(<target> <input> <namespace> <var>): compiles the bytes of <input> into <target>.
function(embed_text target input namespace var)
  get_filename_component(abs_input "${input}" ABSOLUTE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded_${var}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs_input} -DOUTPUT=${output}
            -DNAMESPACE=${namespace} -DVAR=${var} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS "${abs_input}" ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE "${output}")
endfunction()
