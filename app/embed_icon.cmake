# cmake -DPNG=icon.png -DOUT=window_icon_data.cpp -P embed_icon.cmake
# Writes the PNG's bytes as the C++ array that draw/window_icon.h declares;
# an empty PNG path gives no icon.
if(PNG AND EXISTS "${PNG}")
  file(READ "${PNG}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
else()
  set(size 0)
  set(bytes "0")
endif()
file(WRITE "${OUT}.tmp"
  "// Made at build time from packaging/arviewer.svg; see app/CMakeLists.txt.\n"
  "#include \"app/draw/window_icon.h\"\n"
  "namespace viewer {\n"
  "const unsigned char kWindowIconPng[] = {${bytes}};\n"
  "const unsigned kWindowIconPngSize = ${size};\n"
  "}  // namespace viewer\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
