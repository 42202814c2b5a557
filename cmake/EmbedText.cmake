# Generates a C++ source that defines `const std::string_view <VAR>` holding the bytes of <INPUT>.
# Run in script mode: cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DVAR=... -P EmbedText.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR byte_len "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace ${NAMESPACE} {\n"
  "static const char ${VAR}_bytes[] = {${bytes} '\\0'};\n"
  "extern const std::string_view ${VAR}{${VAR}_bytes, ${byte_len}};\n"
  "}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
